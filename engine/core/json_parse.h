#pragma once
// Parsing JSON that comes from outside (files a player or another program may have written) with
// a bound on nesting: the DOM itself is built without recursion, but writers, copies and readers
// that walk a value recurse, and 100,000 levels overflow the stack.
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace engine {

struct JsonParseOptions {
  int maxDepth = 256;  // objects and arrays inside each other, the outermost counting 1
  // Non-integer numbers are read as float from their text (then kept as that float's double):
  // reading through double can round a few values differently from the text's float.
  bool singlePrecision = false;
};

// The parsed value, or nothing with `error` saying why ("not valid JSON: ..." or "nests deeper
// than N levels").
std::optional<nlohmann::json> ParseJson(std::string_view text, const JsonParseOptions& options = {},
                                        std::string* error = nullptr);

}  // namespace engine
