/*
 * Holds off logoff and shutdown by setting a shutdown reason on a window. The two user32 calls are
 * looked up once at run time, and the constructor sets the reason in the chosen UI language. The
 * destructor or End removes it. Each step does nothing when the window is null or the call was not
 * found.
 */
#include "update/shutdown_block.h"

#include <spdlog/spdlog.h>

#include "base/log_lines.h"
#include "base/portable/ui_text.h"

namespace {

struct BlockReasonCalls {
  decltype(&ShutdownBlockReasonCreate) create = nullptr;
  decltype(&ShutdownBlockReasonDestroy) destroy = nullptr;
};

// Taken once; user32 stays loaded (it is the system's).
const BlockReasonCalls& BlockReason() {
  // Built once, on first use, as a function-local static; a failed load leaves both pointers null,
  // so every later step does nothing.
  static const BlockReasonCalls calls = [] {
    BlockReasonCalls found;
    if (HMODULE user32 = LoadLibraryW(L"user32.dll")) {
      found.create = reinterpret_cast<decltype(found.create)>(
          reinterpret_cast<void*>(GetProcAddress(user32, "ShutdownBlockReasonCreate")));
      found.destroy = reinterpret_cast<decltype(found.destroy)>(
          reinterpret_cast<void*>(GetProcAddress(user32, "ShutdownBlockReasonDestroy")));
    }
    return found;
  }();
  return calls;
}

}  // namespace

ShutdownBlockReason::ShutdownBlockReason(HWND window) : window_(window) {
  if (window_ != nullptr && BlockReason().create != nullptr) {
    BlockReason().create(window_, TXT_SHUTDOWN_REASON.In(SelectUiLanguage()));
  }
}

ShutdownBlockReason::~ShutdownBlockReason() { End(window_); }

void ShutdownBlockReason::End(HWND window) {
  if (window != nullptr && BlockReason().destroy != nullptr) BlockReason().destroy(window);
}

LRESULT RefuseSessionEnd() {
  spdlog::info(LOG_SESSION_END_REFUSED);
  // FALSE is the answer that refuses the end of the session.
  return FALSE;
}

void NoteSessionEnd(WPARAM sessionEnds) {
  if (sessionEnds) spdlog::error("WM_ENDSESSION: the session ends during a firmware update");
}
