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
  // Suppressing the background thread means the caller drives it through
  // notification hooks; the library runs no thread and offers no hooks.
  if (input->SuppressBackgroundThread != FALSE) {
    return NotImplemented;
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
    *output = GdiplusStartupOutput{};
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
