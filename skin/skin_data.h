// The skin component of the main window: gives every window of the program
// Loomfold's own drawn look.
#pragma once

#include "skin/skin_format.h"

#include <QByteArray>
#include <QObject>
#include <QStringList>

#include <memory>

namespace loomfold::skin {

class SkinEngine;

class TSkinData : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool Active READ Active WRITE SetActive)
  Q_PROPERTY(int DisableTag READ DisableTag WRITE SetDisableTag)
  Q_PROPERTY(TSkinControlTypes SkinControls READ SkinControls WRITE SetSkinControls)
  Q_PROPERTY(TSkinOptions Options READ Options WRITE SetOptions)
  Q_PROPERTY(QStringList Skin3rd READ Skin3rd WRITE SetSkin3rd)
  Q_PROPERTY(QString SkinStore READ SkinStore WRITE SetSkinStore)
  Q_PROPERTY(TSkinFormType SkinFormtype READ SkinFormtype WRITE SetSkinFormtype)
  Q_PROPERTY(QString Version READ Version WRITE SetVersion)
  Q_PROPERTY(bool MenuUpdate READ MenuUpdate WRITE SetMenuUpdate)
  Q_PROPERTY(bool MenuMerge READ MenuMerge WRITE SetMenuMerge)
  Q_PROPERTY(QByteArray SkinStream READ SkinStream WRITE SetSkinStream)

 public:
  // The kinds of control that get the skin.
  enum TSkinControlType : unsigned {
    xcMainMenu = 1u << 0,
    xcPopupMenu = 1u << 1,
    xcToolbar = 1u << 2,
    xcControlbar = 1u << 3,
    xcCombo = 1u << 4,
    xcCheckBox = 1u << 5,
    xcRadioButton = 1u << 6,
    xcProgress = 1u << 7,
    xcScrollbar = 1u << 8,
    xcEdit = 1u << 9,
    xcButton = 1u << 10,
    xcBitBtn = 1u << 11,
    xcSpeedButton = 1u << 12,
    xcSpin = 1u << 13,
    xcPanel = 1u << 14,
    xcGroupBox = 1u << 15,
    xcStatusBar = 1u << 16,
    xcTab = 1u << 17,
    xcTrackBar = 1u << 18,
    xcSystemMenu = 1u << 19,
    xcMenuItem = 1u << 20,
    xcFastReport = 1u << 21,
  };
  Q_DECLARE_FLAGS(TSkinControlTypes, TSkinControlType)
  Q_FLAG(TSkinControlTypes)

  enum TSkinOption : unsigned {
    xoPreview = 1u << 0,            // print-preview windows are skinned too
    xoToolbarBK = 1u << 1,          // tool bars keep their own background
    xoCaptionButtonHint = 1u << 2,  // caption buttons show hints
  };
  Q_DECLARE_FLAGS(TSkinOptions, TSkinOption)
  Q_FLAG(TSkinOptions)

  enum TSkinFormType {
    sfMainform,      // every window of the program
    sfOnlyThisForm,  // only the window that owns the component
  };
  Q_ENUM(TSkinFormType)

  explicit TSkinData(QObject* owner);
  ~TSkinData() override;

  bool Active() const { return active_; }
  void SetActive(bool active);

  // The value Active starts with in every new TSkinData (true). Tests that run
  // the program's windows without the skin set it false before creating them.
  static void SetDefaultActive(bool active);
  static bool DefaultActive();

  int DisableTag() const { return disable_tag_; }
  void SetDisableTag(int tag) { disable_tag_ = tag; }
  TSkinControlTypes SkinControls() const { return skin_controls_; }
  void SetSkinControls(TSkinControlTypes controls) { skin_controls_ = controls; }
  TSkinOptions Options() const { return options_; }
  void SetOptions(TSkinOptions options) { options_ = options; }
  // "ClassName=kind" lines: widgets of these classes (or subclasses) are
  // skinned as that kind: button, edit, scrollbar, panel, groupbox, tab,
  // statusbar.
  QStringList Skin3rd() const { return skin3rd_; }
  void SetSkin3rd(const QStringList& lines) { skin3rd_ = lines; }
  QString SkinStore() const { return skin_store_; }
  void SetSkinStore(const QString& store) { skin_store_ = store; }
  TSkinFormType SkinFormtype() const { return form_type_; }
  void SetSkinFormtype(TSkinFormType type) { form_type_ = type; }
  QString Version() const { return version_; }
  void SetVersion(const QString& version) { version_ = version; }
  bool MenuUpdate() const { return menu_update_; }
  void SetMenuUpdate(bool update) { menu_update_ = update; }
  bool MenuMerge() const { return menu_merge_; }
  void SetMenuMerge(bool merge) { menu_merge_ = merge; }

  // A 32-bit little-endian byte count followed by that many bytes of skin
  // data. Starts as the skin built into the program. Data that does not
  // parse leaves the component without a skin: nothing is skinned.
  QByteArray SkinStream() const { return stream_; }
  void SetSkinStream(const QByteArray& stream);

  // The parsed skin, nullptr without valid skin data; why it did not parse.
  std::shared_ptr<const Skin> CurrentSkin() const { return skin_; }
  SkinError StreamError() const { return stream_error_; }
  // Whether windows are being skinned now (Active and a valid skin).
  bool Skinning() const { return engine_ != nullptr; }
  SkinEngine* Engine() const { return engine_.get(); }

  // The stream of the skin built into the program.
  static QByteArray BuiltInSkinStream();
  // The component's default Skin3rd list.
  static QStringList DefaultSkin3rd();

 private:
  void Restart();

  bool active_;
  int disable_tag_ = 99;
  TSkinControlTypes skin_controls_;
  TSkinOptions options_ = {xoPreview, xoToolbarBK, xoCaptionButtonHint};
  QStringList skin3rd_;
  QString skin_store_ = QStringLiteral("(Good)");
  TSkinFormType form_type_ = sfMainform;
  QString version_ = QStringLiteral("5.60.03.29");
  bool menu_update_ = true;
  bool menu_merge_ = false;
  QByteArray stream_;
  std::shared_ptr<const Skin> skin_;
  SkinError stream_error_ = SkinError::kNone;
  std::unique_ptr<SkinEngine> engine_;
};

Q_DECLARE_OPERATORS_FOR_FLAGS(TSkinData::TSkinControlTypes)
Q_DECLARE_OPERATORS_FOR_FLAGS(TSkinData::TSkinOptions)

}  // namespace loomfold::skin
