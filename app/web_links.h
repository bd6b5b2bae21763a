// The four web links of the main window.
#pragma once

#include <string_view>

class QString;

namespace loomfold {

enum class WebLink {
  kUpgrade,   // upgradeButton "免费升级": home site, "/?qq=Quillmere"
  kTextTools, // textToolsButton "在线多功能文本处理": home site, "/tools/Pennwork/?qq=Quillmere"
  kQuery,     // queryLink "Ferrowick": query site, "/?qq=Quillmere"
  kShare,     // shareLink "Tallowmere资源分享": sharing site, "/?qq=Quillmere"
};

// The link's address: its fixed text followed directly by version.
[[nodiscard]] QString WebLinkAddress(WebLink link, const QString& version);

// Hands the address, exactly as WebLinkAddress gives it, to the desktop's
// default browser (QDesktopServices::openUrl) and returns at once; the result
// is ignored. An address that is not a valid URL as it stands is not opened.
void OpenWebLink(WebLink link, const QString& version);

}  // namespace loomfold
