#include <algorithm>
#include <mutex>
#include <new>
#include <vector>

#include "gdiplus/library_state.h"
#include "platform/gdiplus.h"

namespace platform::gdiplus {

namespace {

constexpr UINT32 kSupportedVersion = 1;

// Start-ups are counted by their outstanding tokens; each token is a fresh
// serial number, so a token given back twice, or one never handed out (0
// included), finds nothing to end.
struct StartupLedger {
  std::mutex lock;
  std::vector<ULONG_PTR> outstanding;
  ULONG_PTR last_token = 0;
};

StartupLedger& Ledger() {
  static StartupLedger ledger;
  return ledger;
}

// The library runs no thread of its own, so a caller that asks to drive the
// background work itself gets hooks that have nothing to do.
Status HookNothing(ULONG_PTR* token) {
  if (token == nullptr) {
    return InvalidParameter;
  }
  *token = 0;
  return Ok;
}
void UnhookNothing(ULONG_PTR) {}

}  // namespace

bool IsLibraryStarted() {
  StartupLedger& ledger = Ledger();
  std::lock_guard<std::mutex> hold(ledger.lock);
  return !ledger.outstanding.empty();
}

}  // namespace platform::gdiplus

using platform::gdiplus::Ledger;
using platform::gdiplus::StartupLedger;

Status GdiplusStartup(ULONG_PTR* token, const GdiplusStartupInput* input,
                      GdiplusStartupOutput* output) {
  if (token == nullptr || input == nullptr) {
    return InvalidParameter;
  }
  if (input->GdiplusVersion != platform::gdiplus::kSupportedVersion) {
    return UnsupportedGdiplusVersion;
  }
  // Suppressing the background thread means the caller runs its work through
  // the hooks, which it can only do when it receives them.
  if (input->SuppressBackgroundThread != FALSE && output == nullptr) {
    return InvalidParameter;
  }

  StartupLedger& ledger = Ledger();
  std::lock_guard<std::mutex> hold(ledger.lock);
  const ULONG_PTR issued = ledger.last_token + 1;
  try {
    ledger.outstanding.push_back(issued);
  } catch (const std::bad_alloc&) {
    return OutOfMemory;
  }
  ledger.last_token = issued;
  *token = issued;
  if (output != nullptr) {
    output->NotificationHook = platform::gdiplus::HookNothing;
    output->NotificationUnhook = platform::gdiplus::UnhookNothing;
  }
  return Ok;
}

void GdiplusShutdown(ULONG_PTR token) {
  StartupLedger& ledger = Ledger();
  std::lock_guard<std::mutex> hold(ledger.lock);
  const auto found = std::find(ledger.outstanding.begin(), ledger.outstanding.end(), token);
  if (found != ledger.outstanding.end()) {
    ledger.outstanding.erase(found);
  }
}
