#include "app/shot_json.h"

#include <nlohmann/json.hpp>

#include "app/base64.h"
#include "app/valid_utf8.h"

namespace {

// Keys in the order the manual lists them.
using Json = nlohmann::ordered_json;
constexpr int kCompact = -1;

template <class Value>
Json OrNull(const std::optional<Value>& value) {
  return value ? Json(*value) : Json(nullptr);
}

// A name under `key`, readable; and when it is not UTF-8, which JSON text
// cannot hold as it is, also its exact bytes under key + "_bytes", so that the
// answer still names its file.
void PutName(Json& answer, const std::string& key, const std::string& name) {
  answer[key] = name;
  if (!IsValidUtf8(name)) {
    answer[key + "_bytes"] = Base64(name);
  }
}

}  // namespace

std::string ShotJsonLine(const ShotRecord& record) {
  const bool written = record.outcome == ShotOutcome::kPictureMade;
  const ShotFacts& facts = record.facts;
  Json answer;
  PutName(answer, "video", record.video);
  PutName(answer, "output", record.output);
  answer["time_asked"] = record.time_asked;
  answer["time"] = OrNull(facts.seconds);
  answer["frame"] = written ? OrNull(facts.frame) : nullptr;
  answer["width"] = written && facts.size ? Json(facts.size->width) : nullptr;
  answer["height"] = written && facts.size ? Json(facts.size->height) : nullptr;
  answer["length"] = OrNull(facts.length);
  answer["status"] = OutcomeKeyword(record.outcome);
  answer["ms"] = record.milliseconds;
  return answer.dump(kCompact, ' ', false, Json::error_handler_t::replace) + "\n";
}
