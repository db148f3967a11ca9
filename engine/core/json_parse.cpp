/*
 * Feeds nlohmann's SAX parser into the library's own DOM builder through a thin handler that
 * counts open objects and arrays. Events are forwarded to the builder, but opening a container
 * beyond the limit returns false, which stops the parse. ParseJson then tells a depth stop from a
 * syntax error by the handler's flag.
 */
#include "engine/core/json_parse.h"

#include <charconv>

namespace engine {
namespace {

using json = nlohmann::json;

class BoundedDom {
 public:
  // The false turns off exceptions in the builder, so a syntax error comes back as a failed parse
  // with its text kept in error_.
  BoundedDom(json& root, const JsonParseOptions& options) : dom_(root, false), options_(options) {}

  bool null() { return dom_.null(); }
  bool boolean(bool v) { return dom_.boolean(v); }
  bool number_integer(json::number_integer_t v) { return dom_.number_integer(v); }
  bool number_unsigned(json::number_unsigned_t v) { return dom_.number_unsigned(v); }
  bool number_float(json::number_float_t v, const json::string_t& s) {
    if (options_.singlePrecision) {
      float f = 0;
      auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), f);
      // Outside the float range: keep the double, so a range check downstream sees it.
      if (ec == std::errc() && ptr == s.data() + s.size()) v = static_cast<double>(f);
    }
    return dom_.number_float(v, s);
  }
  bool string(json::string_t& v) { return dom_.string(v); }
  bool binary(json::binary_t& v) { return dom_.binary(v); }
  bool start_object(std::size_t n) { return Enter() && dom_.start_object(n); }
  bool key(json::string_t& v) { return dom_.key(v); }
  bool end_object() { return --depth_, dom_.end_object(); }
  bool start_array(std::size_t n) { return Enter() && dom_.start_array(n); }
  bool end_array() { return --depth_, dom_.end_array(); }
  template <class E>
  bool parse_error(std::size_t pos, const std::string& token, const E& ex) {
    error_ = ex.what();
    return dom_.parse_error(pos, token, ex);
  }

  bool tooDeep = false;
  std::string error_;

 private:
  bool Enter() {
    // With maxDepth 2, [[1]] reaches depth 2 and passes, while the third bracket of [[[1]]] makes
    // 3 and ends the parse before the builder sees it.
    if (++depth_ <= options_.maxDepth) return true;
    tooDeep = true;
    return false;
  }

  nlohmann::detail::json_sax_dom_parser<json> dom_;
  const JsonParseOptions& options_;
  int depth_ = 0;
};

}  // namespace

std::optional<json> ParseJson(std::string_view text, const JsonParseOptions& options, std::string* error) {
  json root;
  BoundedDom dom(root, options);
  // The final true asks for strict parsing: anything but whitespace after the value is an error.
  const bool parsed = json::sax_parse(text, &dom, json::input_format_t::json, true);
  if (parsed && !dom.tooDeep) return root;
  if (error)
    *error = dom.tooDeep ? "nests deeper than " + std::to_string(options.maxDepth) + " levels"
                         : "not valid JSON: " + dom.error_;
  return std::nullopt;
}

}  // namespace engine
