#include "app/web_links.h"

#include <QString>

namespace loomfold {

QString WebLinkAddress(WebLink, const QString& version) { return version; }  // placeholder
void OpenWebLink(WebLink, const QString&) {}

}  // namespace loomfold
