/*
 * Runs an object's own field list through a different visitor to load, dump, name or copy it;
 * these functions keep no state between calls.
 */
#include "engine/core/fields.h"

namespace engine {

ReadResult ReadFields(Object& object, const Json& j, RefResolver* refs, bool lenient) {
  ReadResult r;
  if (!j.is_object()) {
    r.errors.push_back("expected a JSON object");
    return r;
  }
  JsonFieldReader reader(j, r, refs, lenient);
  object.AcceptFields(reader);
  return r;
}

OrderedJson WriteFields(Object& object, RefNamer* namer) {
  OrderedJson out = OrderedJson::object();
  JsonFieldWriter writer(out, namer);
  object.AcceptFields(writer);
  return out;
}

std::vector<std::string> FieldNames(Object& object) {
  FieldNameLister lister;
  object.AcceptFields(lister);
  return lister.names;
}

void CopyFields(Object& from, Object& to) {
  // The copier casts each address unchecked, so both lists must agree in order and type.
  FieldCollector collect;
  from.AcceptFields(collect);
  FieldCopier copy(collect.addresses);
  to.AcceptFields(copy);
}

}  // namespace engine
