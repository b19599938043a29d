#pragma once
// What holds logoff and shutdown while a flash runs, the same for both front
// ends: the reason Windows shows for the program's top-level window, and the
// answers to the session's end. The window holds through its main window;
// the command line, which has none, through a hidden one (ConsoleShutdownBlock). The
// user32 calls are taken at run time: the console twin imports nothing of
// the window.
#include <windows.h>

class ShutdownBlockReason {
 public:
  // On the thread that created `window`, a top-level window: Windows asks
  // only those, and takes the call only from their thread.
  explicit ShutdownBlockReason(HWND window);
  ShutdownBlockReason(const ShutdownBlockReason&) = delete;
  ShutdownBlockReason& operator=(const ShutdownBlockReason&) = delete;
  ~ShutdownBlockReason();

  // Ends a window's hold before its owner ends (the window: once the
  // updater has ended, whether or not the outcome box is still up).
  static void End(HWND window);

 private:
  HWND window_;
};

// WM_QUERYENDSESSION while a flash runs (the Restart Manager's
// ENDSESSION_CLOSEAPP too): logged, and the answer is no.
LRESULT RefuseSessionEnd();
// WM_ENDSESSION while a flash runs: if the session ends all the same, the
// log says so.
void NoteSessionEnd(WPARAM sessionEnds);
