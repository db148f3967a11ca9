// TovanAds: the start-up exchange with the products server and the catalogue it yields.
//
// Three form posts: the media base address, the promoted projects with their promo lines, and
// the media records of those projects. The records become one AdData per project and the
// per-format project lists; then the lists are shuffled, the cache is cleaned and the formats
// that are switched on are requested one after another.
#include <algorithm>

#include "engine/net/net.h"
#include "houseads/tovan_ads.h"
#include "mediation/settings/settings.h"

namespace Tovanworks::TovanAds {

using Nimbrel::NBSettings;
using Shared::SharedUtils;

namespace {

// Links keep the order of the records, and empty ones stay in, so a counter used as a position
// still matches the server's order. Records with links "7/a.png" and "" for one project and type
// give two entries.
std::vector<std::string> GetLinks(int project, int adType, const std::vector<CrossPromoURL>& url) {
  std::vector<std::string> links;
  for (const CrossPromoURL& r : url)
    if (r.AdType == adType && r.Project == project) links.push_back(r.FileLink);
  return links;
}

// Lines keep the order of the reply. A project without lines gives nullopt rather than an empty
// vector, which GetPromoText turns into an empty promo line.
std::optional<std::vector<std::string>> GetPromoMessages(int project, const std::vector<PromoText>& promoText) {
  std::vector<std::string> lines;
  for (const PromoText& p : promoText)
    if (p.Project == project) lines.push_back(p.PromoMessage);
  if (lines.empty()) return std::nullopt;
  return lines;
}

// A project can have several records of one type. Without this check its index would enter the
// format's list once per record and the project would come round more often than the others.
void AddOnce(std::vector<int>& list, int index) {
  if (std::find(list.begin(), list.end(), index) == list.end()) list.push_back(index);
}

// The search resumes behind the inserted text, so a replacement that contains the searched text is
// not replaced again. The searched text must not be empty, since an empty one matches at each
// position.
void ReplaceAll(std::string& s, const std::string& from, const std::string& to) {
  for (std::size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
    s.replace(at, from.size(), to);
}

}  // namespace

// ---- start-up ------------------------------------------------------------------------------------

engine::Routine TovanAds::FetchBaseURLS() {
  engine::WebForm form;
  form.AddField("Signature", SharedUtils::Signature);
  form.AddField("UrlType", "TovanAds");
  auto request = engine::WebRequest::Post(Shared::Endpoints::ProductsServerUrl("utilities/fetchBaseURLs.php"), form);
  co_await request->SendWebRequest();
  if (request->result() == engine::WebRequest::Result::ConnectionError) {
    SharedUtils::ShowError_NB("Failed to fetch URL: " + request->error());
    co_return;
  }
  // Used verbatim: the server answers a root ending in "/".
  TovanURLs::AD_BASE = request->text() + "tovanads/ads/";
  // Started only now because download addresses are built by putting AD_BASE in front of a file
  // link.
  StartRoutine(FetchProjectsMeta());
}

engine::Routine TovanAds::FetchProjectsMeta() {
  // An id of -1 stands for a project that has not been synced, so nothing is posted for it.
  if (SharedUtils::ProjectID == -1) {
    SharedUtils::ShowError_NB("Project Id Not Created. Sync Project First");
    co_return;
  }
  engine::WebForm form;
  form.AddField("ProjectId", static_cast<long long>(SharedUtils::ProjectID));
  form.AddField("Signature", SharedUtils::Signature);
  form.AddField("Platform", std::string(engine::EnumToString(SharedUtils::Platform)));
  form.AddField("Brand", std::string(engine::EnumToString(SharedUtils::Brand)));
  form.AddField("Category", std::string(engine::EnumToString(SharedUtils::Category)));
  auto request =
      engine::WebRequest::Post(Shared::Endpoints::ProductsServerUrl("tovanads/scripts/fetchcpproject.php"), form);
  co_await request->SendWebRequest();
  if (request->result() != engine::WebRequest::Result::Success) {
    SharedUtils::ShowError_NB(request->error());
    co_return;
  }
  const std::string& body = request->text();
  if (SharedUtils::HasError_NB(body)) co_return;
  std::vector<std::string> lines;
  // Splits on newlines and yields at least one element, even for an empty body, which is why
  // lines[0] can be read below without a check. "a\nb" gives two lines, and "a\n" gives "a" and an
  // empty one.
  for (std::size_t start = 0;;) {
    const std::size_t end = body.find('\n', start);
    lines.push_back(body.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  // The server may name the project field "Id"; every "Id" of the first line is rewritten.
  if (lines[0].find("Id") != std::string::npos) ReplaceAll(lines[0], "Id", "Project");
  // This reply ends the start-up here: no catalogue is built and isInitialized is not set by this
  // run.
  if (body.find("No Promo Message Synced") != std::string::npos) co_return;
  // The first line holds the project ids and the second the promo lines, both as JSON, so a
  // shorter reply cannot be used.
  if (lines.size() < 2) co_return;

  std::string why;
  auto ids = Shared::JsonHelper::FromJson<CrossPromoId>(lines[0], &why);
  if (!ids) {
    SharedUtils::ShowError_NB("House-ad project list unreadable: " + why);
    co_return;
  }
  auto promo = Shared::JsonHelper::FromJson<PromoText>(lines[1], &why);
  if (!promo) {
    SharedUtils::ShowError_NB("House-ad promo messages unreadable: " + why);
    co_return;
  }
  projects.clear();
  for (const CrossPromoId& id : *ids) projects.push_back(id.Project);
  // The project list is copied and the promo lines are moved into the next routine, which takes
  // both by value. They therefore live in its own frame while it waits for the server.
  StartRoutine(ConfigureBaseAds(projects, std::move(*promo)));
}

engine::Routine TovanAds::ConfigureBaseAds(std::vector<int> projectList, std::vector<PromoText> promoTxt) {
  engine::WebForm form;
  // Field names count from 1, and Count tells how many there are: projects 12 and 40 are sent as
  // ProjectId1=12, ProjectId2=40 and Count=2.
  for (std::size_t i = 0; i < projectList.size(); ++i)
    form.AddField("ProjectId" + std::to_string(i + 1), static_cast<long long>(projectList[i]));
  form.AddField("Signature", SharedUtils::Signature);
  form.AddField("Platform", std::string(engine::EnumToString(SharedUtils::Platform)));
  form.AddField("Count", static_cast<long long>(projectList.size()));
  auto request =
      engine::WebRequest::Post(Shared::Endpoints::ProductsServerUrl("tovanads/scripts/fetchcpadurl.php"), form);
  co_await request->SendWebRequest();
  if (request->result() != engine::WebRequest::Result::Success) {
    SharedUtils::ShowError_NB(request->error());
    co_return;
  }
  const std::string& body = request->text();
  if (SharedUtils::HasError_NB(body)) {
    SharedUtils::ShowError_NB(body);
    co_return;
  }
  std::string why;
  auto records = Shared::JsonHelper::FromJson<CrossPromoURL>(body, &why);
  if (!records) {
    SharedUtils::ShowError_NB("House-ad catalogue unreadable: " + why);
    co_return;
  }
  // Must come before BuildCatalogue, which walks the projects member and makes each position in it
  // an index into adData.
  projects = std::move(projectList);
  BuildCatalogue(promoTxt, *records);
  isInitialized = true;
  ShuffleAdCounters();
  CleanExtraAds();
  // BuildCatalogue adds an entry for each project, even one without records, so an empty project
  // list leads here. isInitialized is already true by then.
  if (adData.empty()) {
    SharedUtils::ShowWarning_NB("No Ids Fetched. Please check the server");
    co_return;
  }
  OnAdsInitialized.Invoke();
  // The order of these lines is the order of the queue, with icons first and native video last.
  // The lambdas hold a bare this, so the queue must not outlive the object.
  if (NBSettings::EnableIconAd()) RequestQueues.emplace_back([this] { RequestIconAd(); });
  if (NBSettings::EnableBannerAd()) RequestQueues.emplace_back([this] { RequestBanneAd(); });
  if (NBSettings::EnableInterstitialAd()) RequestQueues.emplace_back([this] { RequestInterstitialAd(); });
  if (NBSettings::EnableIntersitialVideoAd()) RequestQueues.emplace_back([this] { RequestInterstitialVideoAd(); });
  if (NBSettings::EnableVideoAd()) RequestQueues.emplace_back([this] { RequestVideoAd(); });
  if (NBSettings::EnableNativeAd()) RequestQueues.emplace_back([this] { RequestNativeAd(); });
  if (NBSettings::EnableNativeVideoAd()) RequestQueues.emplace_back([this] { RequestNativeVideoAd(); });
  RequestAdsInit();
}

// ---- the catalogue -----------------------------------------------------------------------------

std::string TovanAds::CheckFileLink(const std::string& link, int project) {
  // The result is the reason for a refusal, worded to follow a colon in the log, and an empty
  // string means the link is accepted.
  if (link.empty()) return "it is empty";
  // File functions that take C strings stop at a NUL, so the path opened could differ from the
  // path checked here.
  if (link.find('\0') != std::string::npos) return "it holds a NUL byte";
  // Windows treats a backslash as a separator, but the split below knows only "/", so a ".."
  // between backslashes would go unnoticed.
  if (link.find('\\') != std::string::npos) return "it holds a backslash";
  if (link.front() == '/') return "it is an absolute path";
  // The cast matters because isalpha is undefined for negative char values, which bytes above 127
  // can be.
  if (link.size() >= 2 && link[1] == ':' && std::isalpha(static_cast<unsigned char>(link[0])))
    return "it starts with a drive letter";
  std::vector<std::string> parts;
  // "12/img/a.png" becomes "12", "img" and "a.png". A doubled or trailing slash leaves an empty
  // part, which the next loop refuses.
  for (std::size_t start = 0;;) {
    const std::size_t end = link.find('/', start);
    parts.push_back(link.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  for (const std::string& part : parts) {
    if (part.empty()) return "it has an empty path component";
    if (part == "..") return "it has a '..' component";
    if (part == ".") return "it has a '.' component";
  }
  // The whole first component is compared, not a prefix: for project 12, "123/a.png" is refused. A
  // bare "12" is refused too, as it names the directory and no file in it.
  if (parts.size() < 2 || parts[0] != std::to_string(project))
    return "it is not inside the project's directory " + std::to_string(project) + "/";
  return "";
}

void TovanAds::BuildCatalogue(const std::vector<PromoText>& promoTxt, const std::vector<CrossPromoURL>& records) {
  // A FileLink comes from the server and becomes a path under the data directory: one that would
  // leave its project's directory is refused with its record.
  std::vector<CrossPromoURL> url;
  url.reserve(records.size());
  for (const CrossPromoURL& r : records) {
    // A record with an empty link is kept: it can still supply the project's name and download
    // link, but it puts the project in no format list.
    if (!r.FileLink.empty()) {
      if (std::string why = CheckFileLink(r.FileLink, r.Project); !why.empty()) {
        // The copy for the log is cut to 120 bytes and its NULs become "?", so a long or odd link
        // cannot flood or cut off the message.
        std::string shown = r.FileLink.substr(0, 120);
        std::replace(shown.begin(), shown.end(), '\0', '?');
        engine::Log::Warningf("TovanAds: refused the file link '{}' of project {}: {}; the record is skipped", shown,
                              r.Project, why);
        continue;
      }
    }
    url.push_back(r);
  }

  adData.clear();
  // An entry is pushed for each project, with or without records, so that positions in adData and
  // projects agree. With projects 12 and 40, an index of 1 in any format list means project 40.
  for (std::size_t i = 0; i < projects.size(); ++i) {
    const int index = static_cast<int>(i);
    AdData entry;
    entry.project = projects[i];
    bool first = true;
    for (const CrossPromoURL& r : url) {
      if (r.Project != projects[i]) continue;
      // The first accepted record supplies the name and download link. The link lists are gathered
      // here once, because GetLinks already scans the records of the whole project.
      if (first) {
        first = false;
        entry.name = r.Name;
        entry.downloadLink = r.DownloadLink;
        entry.promoMessage = GetPromoMessages(projects[i], promoTxt);
        entry.interstitialFileLink = GetLinks(projects[i], 2, url);
        entry.videoFileLink = GetLinks(projects[i], 4, url);
        entry.interstitialVideoLink = GetLinks(projects[i], 7, url);
      }
      // One icon serves the icon and banner formats, and one still image serves interstitial and
      // native. Native video has no case, since ShuffleAdCounters gives it the video list.
      switch (r.AdType) {
        case 1:
          // With several icon records the last one wins, unlike the name, which comes from the
          // first record.
          entry.iconFileLink = r.FileLink;
          if (!r.FileLink.empty()) {
            AddOnce(*IconAds, index);
            AddOnce(*BannerAds, index);
          }
          break;
        case 2:
          if (!r.FileLink.empty()) {
            AddOnce(*InterstitialAds, index);
            AddOnce(*NativeAds, index);
          }
          break;
        case 4:
          if (!r.FileLink.empty()) AddOnce(*VideoAds, index);
          break;
        case 7:
          // A listed project can still fail to show: ShowInterstitialKind also needs its icon and
          // a still image.
          if (!r.FileLink.empty()) AddOnce(*InterstitialVideoAds, index);
          break;
        default:
          break;
      }
    }
    adData.push_back(std::move(entry));
  }
}

}  // namespace Tovanworks::TovanAds
