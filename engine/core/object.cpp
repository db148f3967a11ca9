/*
 * Numbers objects from 1 and, on destruction, empties the cell their Refs share.
 */
#include "engine/core/object.h"

namespace engine {
namespace {
int g_nextId = 1;
}

Object::Object() : id_(g_nextId++), cell_(std::make_shared<Object*>(this)) {}

Object::~Object() { *cell_ = nullptr; }

}  // namespace engine
