/*
 * Holds an on/off flag per object, copied at construction from a process-wide default, so changing
 * the default later leaves existing objects as they were.
 */
#include "app/skin/skin_data.h"

namespace loomfold::skin {
namespace {
bool g_default_active = true;
}

TSkinData::TSkinData(QObject* owner) : QObject(owner), active_(g_default_active) {
  setObjectName(QStringLiteral("SkinData1"));
}
TSkinData::~TSkinData() = default;
void TSkinData::SetActive(bool active) { active_ = active; }
void TSkinData::SetDefaultActive(bool active) { g_default_active = active; }
bool TSkinData::DefaultActive() { return g_default_active; }

}  // namespace loomfold::skin
