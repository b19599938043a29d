/*
 * Runs the checks before a flash and stops at the first refusal, recording it in
 * UpdatePreflight::refusal so that later steps never run. What is taken along the way travels in
 * the result: the private image copy once the image could be opened, the held updater, and the
 * flash guard, which is kept only when nothing refused. A battery judgement made earlier by
 * PreflightBattery comes back through PreflightOptions::battery and is not read a second time.
 */
#include "update/update_preflight.h"

#include <vector>

#include <spdlog/spdlog.h>

#include "base/log_lines.h"
#include "base/portable/text_conversion.h"
#include "update/power_status.h"
#include "update/portable/updater_command.h"

std::wstring UpdaterToolBesideProgram() {
  std::vector<wchar_t> buffer(MODULE_PATH_LENGTH, L'\0');
  GetModuleFileNameW(nullptr, buffer.data(), MODULE_PATH_LENGTH);
  // A path longer than the buffer is truncated, and the last element is forced to zero so the
  // buffer always ends as a string.
  buffer.back() = L'\0';
  return UpdaterToolPath(buffer.data());
}

bool UpdaterToolPresent(const std::wstring& toolPath) {
  return GetFileAttributesW(toolPath.c_str()) != INVALID_FILE_ATTRIBUTES;
}

namespace {

// Reads the computer's power and judges it by the battery rule; a refusal
// and an unknown charge are logged.
BatteryCheck CheckBatteryForFlash() {
  BatteryCheck check;
  check.status = ReadPowerStatus();
  check.verdict = JudgeBatteryForFlash(check.status);
  if (BatteryRefuses(check.verdict)) {
    spdlog::error(LOG_BATTERY_REFUSED, PowerStatusText(check.status));
  } else if (check.verdict == BatteryVerdict::Unknown) {
    spdlog::info(LOG_BATTERY_UNKNOWN, PowerStatusText(check.status));
  }
  return check;
}

// The battery step: judged once per flash, whichever front end asks first.
bool BatteryAllowsFlash(UpdatePreflight& result, const std::optional<BatteryCheck>& judged) {
  // An earlier judgement is kept as it stands; without one, the power is read and judged now.
  result.battery = judged ? *judged : CheckBatteryForFlash();
  if (!BatteryRefuses(result.battery.verdict)) return true;
  result.refusal = UpdateRefusal::LowBattery;
  return false;
}

}  // namespace

UpdatePreflight PreflightBattery() {
  UpdatePreflight result;
  BatteryAllowsFlash(result, std::nullopt);
  return result;
}

std::wstring UpdaterChangeableWhenPrivileged(const std::wstring& toolPath) {
  std::wstring changeableBy;
  HoldUpdaterWhenPrivileged(toolPath, changeableBy);
  return changeableBy;
}

std::wstring UpdaterChangeableText(UiLanguage language, const std::wstring& toolPath, const std::wstring& account) {
  return FillInText(FillInText(TXT_UPDATER_CHANGEABLE.In(language), L"{path}", toolPath), L"{account}", account);
}

UpdatePreflight PreflightUpdate(const std::wstring& image, const std::wstring& toolPath,
                                const PreflightOptions& options) {
  UpdatePreflight result;
  auto copy = std::make_shared<ImageCopy>();
  const ImageCopyStep step = copy->Make(image);
  if (step == ImageCopyStep::CannotOpen) {
    result.image = FirmwareImageCheck::CannotOpen;
    result.refusal = UpdateRefusal::Image;
    return result;
  }
  // The copy is stored even when the copy step failed, so the front end can report the failure
  // that ImageCopyFailed points to.
  result.imageCopy = copy;
  if (step != ImageCopyStep::Done) {
    result.refusal = UpdateRefusal::ImageCopyFailed;
    return result;
  }
  result.image = copy->Check();
  if (result.image != FirmwareImageCheck::Accepted) {
    result.refusal = UpdateRefusal::Image;
    return result;
  }
  // Which image this flash writes, by its content, whichever front end runs it.
  spdlog::info(LOG_IMAGE_COPY, WideToUtf8(copy->Path()));
  spdlog::info(LOG_IMAGE_SHA256, WideToUtf8(copy->Sha256()));
  if (!UpdaterToolPresent(toolPath)) {
    result.refusal = UpdateRefusal::ToolMissing;
    return result;
  }
  // A non-empty account refuses the flash, yet the held updater stays in the result.
  result.updater = HoldUpdaterWhenPrivileged(toolPath, result.changeableBy);
  if (!result.changeableBy.empty()) {
    result.refusal = UpdateRefusal::UpdaterChangeable;
    return result;
  }
  // Read through the held handle: the bytes whose signature is logged are the bytes that start.
  result.signature = ReadUpdaterSignature(toolPath, result.updater ? result.updater->File() : nullptr);
  // With no signer asked for, the signature is only read and logged. On a mismatch, a signed
  // updater is a SignerMismatch; anything else counts as not signed.
  if (!options.signer.empty() && !SignedBy(result.signature, options.signer)) {
    result.refusal = result.signature.state == SignatureState::Signed ? UpdateRefusal::SignerMismatch
                                                                      : UpdateRefusal::UpdaterNotSigned;
    return result;
  }
  // With ignoreBattery set, no judgement is stored, and result.battery keeps its default Allowed
  // verdict.
  if (!options.ignoreBattery && !BatteryAllowsFlash(result, options.battery)) return result;
  auto flash = std::make_unique<FlashGuard>(options.guardWaitMs);
  // The reason is picked in this order: an unusable guard, then a busy dock, otherwise a running
  // update.
  if (!flash->Held() && !flash->QueryPending()) {
    result.unusableGuard = flash->Unusable();
    result.refusal = result.unusableGuard ? UpdateRefusal::GuardUnusable
                     : flash->DockBusy()  ? UpdateRefusal::DockBusy
                                          : UpdateRefusal::UpdateRunning;
    return result;
  }
  // The guard leaves the function only here; on any refusal above, the local unique_ptr releases
  // it.
  result.flash = std::move(flash);
  return result;
}
