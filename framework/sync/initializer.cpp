// KVN_Initializer: connectivity probe, project record, ad placements, mediation start.
#include <fmt/format.h>

#include "engine/net/net.h"
#include "framework/shared/shared.h"
#include "framework/sync/sync.h"
#include "mediation/nimbrel.h"

namespace Tovanworks::Kelvane::Generic {

using Settings::AdPlacements;
using Settings::AdPlacementsServer;
using Settings::KVNSettings;
using Shared::Endpoints;
using Shared::SharedUtils;

namespace {

// Start-up runs as a chain of coroutines, each started by the success of the one before: probe the
// connection until it answers, fetch and apply the project record, then fetch the placements and
// start the mediation. A failure in the record step ends the chain, so neither placements nor
// mediation follow; a failure in the placements step affects only the placements. Both fetches
// share the same helpers: ProjectAssigned guards them, ProjectForm builds the request and AnswerOf
// filters the reply. Parsing is kept in static functions that touch no settings, so an answer is
// checked in full before anything is overridden.
constexpr const char* kNotAssigned = "Project Id hasn't been assigned. Please sync this project !";

// " for Project ID: 4127 - Platform: Google", the tail of every fetch message.
std::string ProjectTail() {
  return fmt::format("for Project ID: {} - Platform: {}", KVNSettings::GetProjectID(),
                     engine::EnumToString(KVNSettings::GetPlatform()));
}

// The run's report (--report) says how the sync went and in which frame, so that two runs can be
// compared: {"sync": {"probes_failed": 0, "connected_frame": 2, "project_record": "fetched", ...}}.
void Report(const char* step, const char* outcome) {
  auto& sync = engine::Engine::Get().report()["sync"];
  sync[step] = outcome;
  // Each step writes two keys: Report("placements", "fetched") in frame 40 gives "placements":
  // "fetched" and "placements_frame": 40. A second report for the same step replaces both.
  sync[std::string(step) + "_frame"] = engine::Time::frameCount();
}

// False (with the error logged and reported) when the project has no id: then nothing is sent.
bool ProjectAssigned(const char* step) {
  // -1 marks an unassigned id; any other value passes.
  if (KVNSettings::GetProjectID() != -1) return true;
  SharedUtils::ShowError_KVN(kNotAssigned);
  Report(step, "no project id");
  return false;
}

// ProjectId, Signature, [Version,] Platform: the order the server reads them in.
engine::WebForm ProjectForm(bool withVersion) {
  engine::WebForm form;
  form.AddField("ProjectId", static_cast<long long>(KVNSettings::GetProjectID()));
  form.AddField("Signature", KVNSettings::GetSignature());
  if (withVersion) form.AddField("Version", engine::Application::version());
  form.AddField("Platform", engine::EnumToString(KVNSettings::GetPlatform()));
  return form;
}

// The answer of a finished request, or nothing after logging why not: the request's error text,
// or `notSynced` when the answer holds a failure word.
std::optional<std::string> AnswerOf(const engine::WebRequest& request, bool ignoreFailed, const char* step,
                                    const std::string& notSynced) {
  // The transport result is tested first, since the text of a request that did not succeed is not
  // an answer to search for failure words.
  if (request.result() != engine::WebRequest::Result::Success) {
    SharedUtils::ShowError_KVN(request.error());
    Report(step, "request failed");
    return std::nullopt;
  }
  // `ignoreFailed` is passed on for answers in which "failed" can be ordinary data.
  if (SharedUtils::HasError_KVN(request.text(), ignoreFailed)) {
    SharedUtils::ShowError_KVN(notSynced);
    Report(step, "not synced");
    return std::nullopt;
  }
  return request.text();
}

}  // namespace

void KVN_Initializer::Awake() {
  // Instance is a raw pointer, so it is valid only because OnDestroy clears it when the registered
  // object goes.
  if (Instance && Instance != this) {
    engine::Destroy(gameObject());
    return;
  }
  Instance = this;
}

void KVN_Initializer::OnDestroy() {
  // A duplicate is destroyed while the first object is still registered; without this test its end
  // would unregister the survivor.
  if (Instance == this) Instance = nullptr;
}

void KVN_Initializer::Start() {
  if (Instance != this) return;  // a duplicate on its way out
  engine::DontDestroyOnLoad(gameObject());
  // Shares the settings as they stand before any request, so they are in place while the
  // connection is still being probed; FetchProjectRecord repeats this once the server's values are
  // applied.
  KVNSettings::OverrideSharedData();
  StartRoutine(CheckConnectivity());
}

engine::Routine KVN_Initializer::CheckConnectivity() {
  // Zero lets the first probe go out without the retry delay; after a failure it becomes
  // kRetrySeconds and stays there. The wait uses real time, so a changed time scale does not
  // stretch it.
  float wait = 0;
  for (;;) {
    co_await engine::WaitForSecondsRealtime(wait);
    auto probe = engine::WebRequest::Get(Endpoints::Instance().ConnectivityProbe);
    co_await probe->SendWebRequest();
    if (probe->result() == engine::WebRequest::Result::Success) break;
    auto& failed = engine::Engine::Get().report()["sync"]["probes_failed"];
    // The key does not exist before the first failure, so a non-number starts the count at 1. Two
    // failed probes leave 2, and a run that connects at once has no such key.
    failed = failed.is_number() ? failed.get<int>() + 1 : 1;
    SharedUtils::ShowMessage_KVN(
        "Could not connect to server. Please check your internet connection. Trying again after 1 minute.");
    wait = kRetrySeconds;
  }
  engine::Engine::Get().report()["sync"]["connected_frame"] = engine::Time::frameCount();
  SharedUtils::ShowMessage_KVN("Internet connection is available. Initializing the framework !");
  // Reached only through the break above, so nothing is sent to the products server before a probe
  // has succeeded.
  StartRoutine(FetchProjectRecord());
}

engine::Routine KVN_Initializer::FetchProjectRecord() {
  if (!ProjectAssigned("project_record")) co_return;
  auto request = engine::WebRequest::Post(Endpoints::ProductsServerUrl("kvn/fetchproject.php"), ProjectForm(true));
  co_await request->SendWebRequest();
  const auto answer = AnswerOf(*request, false, "project_record", "Project record not synced to server " + ProjectTail());
  if (!answer) co_return;
  std::string why;
  const auto record = ParseProjectRecord(*answer, &why);
  if (!record) {
    SharedUtils::ShowError_KVN("Project record from server could not be read (" + why + ") " + ProjectTail());
    Report("project_record", "unreadable");
    co_return;
  }
  // The two casts rely on ParseProjectRecord having refused campaign values outside the enum's
  // range.
  KVNSettings::OverrideProjectSettings(record->TestAds, record->ShowAds, record->ShowCrossPromo, record->EnableLog,
                                       static_cast<Settings::CampaignType>(record->CampaignType),
                                       static_cast<Settings::CampaignType>(record->CampaignOverride));
  SharedUtils::ShowMessage_KVN("Project record fetched from server " + ProjectTail());
  Report("project_record", "fetched");
  KVNSettings::OverrideSharedData();  // the server's log switch counts from here
  // Started but not awaited: the mediation start below does not depend on the placements and goes
  // ahead even if they fail. Both come after the overrides above, so they work with the server's
  // settings.
  StartRoutine(FetchAdPlacements());
  if (Nimbrel::Nimbrel::Instance)
    Nimbrel::Nimbrel::Instance->Initialize();
  else
    SharedUtils::ShowError_KVN("No ad mediation facade is registered; ads are not started");
}

engine::Routine KVN_Initializer::FetchAdPlacements() {
  if (!ProjectAssigned("placements")) co_return;
  auto request =
      engine::WebRequest::Post(Endpoints::ProductsServerUrl("kvn/fetchadplacements.php"), ProjectForm(false));
  co_await request->SendWebRequest();
  // "failed" is no failure here: "LevelFailed" is a placement name.
  const auto answer =
      AnswerOf(*request, true, "placements", "Project ad placements were not synced to server " + ProjectTail());
  if (!answer) co_return;
  std::string why;
  auto placements = ParsePlacements(*answer, &why);
  if (!placements) {
    SharedUtils::ShowError_KVN("Project ad placements from server could not be read (" + why + ") " + ProjectTail());
    Report("placements", "unreadable");
    co_return;
  }
  // Replaces the rules as one complete list. The returns above leave the earlier placements in
  // force.
  KVNSettings::OverridePlacements(std::move(*placements));
  SharedUtils::ShowMessage_KVN("Project ad placements fetched from server " + ProjectTail());
  Report("placements", "fetched");
}

std::optional<KVN_Initializer::KVNVariables> KVN_Initializer::ParseProjectRecord(const std::string& answer,
                                                                                 std::string* error) {
  auto fail = [&](std::string reason) -> std::optional<KVNVariables> {
    if (error) *error = std::move(reason);
    return std::nullopt;
  };
  // The null is the unused parser callback, and false turns exceptions off: malformed text yields
  // a discarded value, which the next line tests, instead of a throw inside the coroutine.
  const engine::Json j = engine::Json::parse(answer, nullptr, false);
  if (j.is_discarded()) return fail("not valid JSON");
  // Valid JSON can still be the wrong shape, such as a bare number or an array.
  if (!j.is_object()) return fail("not a JSON object");
  KVNVariables record;
  // Only the first read error is passed on, though the reader may have collected several.
  if (engine::ReadResult r = engine::FromJson(j, record); !r.ok()) return fail(r.errors.front());
  // Both fields arrive as plain integers and the caller casts them unchecked, so their range is
  // tested here. The key travels with its value to name the culprit: -1 in the first gives
  // "CampaignType -1 is no campaign type".
  for (const auto& [key, value] : {std::pair{"CampaignType", record.CampaignType},
                                   std::pair{"CampaignOverride", record.CampaignOverride}}) {
    if (value < 0 || value > static_cast<std::int32_t>(Settings::CampaignType::UniversalCampaign))
      return fail(fmt::format("{} {} is no campaign type", key, value));
  }
  return record;
}

// All or nothing: if the third of five records has an unknown name, the whole answer is refused
// and the two rules already built are discarded, so a caller never gets a partial list.
std::optional<std::vector<AdPlacements>> KVN_Initializer::ParsePlacements(const std::string& answer,
                                                                          std::string* error) {
  auto fail = [&](std::string reason) -> std::optional<std::vector<AdPlacements>> {
    if (error) *error = std::move(reason);
    return std::nullopt;
  };
  std::string why;
  auto records = Shared::JsonHelper::FromJson<AdPlacementsServer>(answer, &why);
  if (!records) return fail(why);
  std::vector<AdPlacements> out;
  out.reserve(records->size());
  for (const AdPlacementsServer& r : *records) {
    const auto name = engine::EnumFromString<Shared::PlacementNames>(r.Placement);
    if (!name) return fail(fmt::format("no placement is named '{}'", r.Placement));
    const auto type = engine::EnumFromString<Shared::PlacementTypes>(r.PlacementType);
    if (!type) return fail(fmt::format("no placement type is named '{}'", r.PlacementType));
    // Any non-zero Use counts as true, so 1 and 2 mean the same. Both names were resolved above,
    // which makes the dereferences valid.
    out.emplace_back(r.Use != 0, *name, *type);
  }
  return out;
}

void RegisterSyncTypes() { engine::TypeRegistry::Register<KVN_Initializer>(); }

}  // namespace Tovanworks::Kelvane::Generic
