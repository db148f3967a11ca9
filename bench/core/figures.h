#pragma once
// Figures of a benchmark run, written as one JSON object: name -> {"value", "unit"}, ratios with
// both sides ("of" and "to", each {"value", "unit"}), and figures whose subject is missing as
// {"value": null, "unit", "available": false, "reason"}. The suite merges these objects into
// bench/results/latest.json.
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace bench {

// Median of the samples (the upper middle one for an even count); 0 for none. Medians, not
// means: other builds share the machine and their bursts land in a few samples.
inline double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2), v.end());
  return v[v.size() / 2];
}

class Figures {
 public:
  void Add(const std::string& name, double value, const std::string& unit) {
    j_[name] = {{"value", value}, {"unit", unit}};
  }
  // value = of / to, both measured in the same run.
  void Ratio(const std::string& name, double of, double to, const std::string& sidesUnit) {
    j_[name] = {{"value", to > 0 ? of / to : 0.0},
                {"unit", "ratio"},
                {"of", {{"value", of}, {"unit", sidesUnit}}},
                {"to", {{"value", to}, {"unit", sidesUnit}}}};
  }
  void Unavailable(const std::string& name, const std::string& unit, const std::string& reason) {
    j_[name] = {{"value", nullptr}, {"unit", unit}, {"available", false}, {"reason", reason}};
  }
  // Extra facts about a figure (ball count, resolution, samples).
  void Note(const std::string& name, const std::string& key, nlohmann::ordered_json value) {
    j_[name][key] = std::move(value);
  }
  nlohmann::ordered_json& json() { return j_; }

  // To `path`, or stdout when it is empty.
  bool Write(const std::string& path) const {
    const std::string text = j_.dump(2) + "\n";
    if (path.empty()) {
      std::fputs(text.c_str(), stdout);
      return true;
    }
    std::ofstream out(path, std::ios::trunc);
    out << text;
    return static_cast<bool>(out);
  }

 private:
  nlohmann::ordered_json j_ = nlohmann::ordered_json::object();
};

}  // namespace bench
