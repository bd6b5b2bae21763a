#include "app/web_links.h"

#include <QDesktopServices>
#include <QString>
#include <QUrl>

namespace loomfold {

namespace {

struct LinkTarget {
  const char* host;
  const char* path;  // includes the product's query, which the version continues
};

LinkTarget TargetOf(WebLink link) {
  switch (link) {
    case WebLink::kUpgrade:
      return {LOOMFOLD_HOME_HOST, "/?qq=Quillmere"};
    case WebLink::kTextTools:
      return {LOOMFOLD_HOME_HOST, "/tools/Pennwork/?qq=Quillmere"};
    case WebLink::kQuery:
      return {LOOMFOLD_QUERY_HOST, "/?qq=Quillmere"};
    case WebLink::kShare:
      return {LOOMFOLD_SHARE_HOST, "/?qq=Quillmere"};
  }
  return {nullptr, nullptr};
}

}  // namespace

QString WebLinkAddress(WebLink link, const QString& version) {
  const LinkTarget target = TargetOf(link);
  if (target.host == nullptr) return {};
  return QStringLiteral("http://") + QString::fromUtf8(target.host) +
         QLatin1String(target.path) + version;
}

void OpenWebLink(WebLink link, const QString& version) {
  const QString address = WebLinkAddress(link, version);
  // Strict parsing keeps the address exactly as written; one that would only
  // pass after repair (a version holding a space, say) is not opened at all.
  const QUrl url(address, QUrl::StrictMode);
  if (!url.isValid()) return;
  // The desktop starts the browser as a process of its own; whether that
  // worked is not the window's business, so the result is dropped.
  (void)QDesktopServices::openUrl(url);
}

}  // namespace loomfold
