#pragma once
// A progress callback for the workflow's tests that keeps every report.
#include <string>
#include <vector>

struct ProgressSeen {
  std::vector<float> fractions;
  std::vector<std::string> texts;
};

inline void record_progress(void* user, float fraction, const char* text) {
  auto* s = static_cast<ProgressSeen*>(user);
  s->fractions.push_back(fraction);
  s->texts.push_back(text ? text : "(null)");
}
