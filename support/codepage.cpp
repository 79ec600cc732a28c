/*
 * Keeps the code page in process-wide state: the first successful read of the environment fixes
 * the value and the double-byte flag until codepage_reset, and the console set-up follows that
 * flag.
 */
#include "support/codepage.h"

#include <string>

#include "platform/platform.h"
#include "support/numbers.h"

namespace {

constexpr unsigned kLatin1CodePage = 1252;

int g_code_page = 0;
bool g_code_page_done = false;
bool g_double_byte = false;

bool is_double_byte(int code_page) {
  return code_page == 932 || code_page == 936 || code_page == 949 || code_page == 950;
}

}  // namespace

int codepage_init() {
  if (g_code_page_done) return 0;
  std::string value;
  // On failure g_code_page_done stays false, so a later call looks the variable up again.
  if (!plat_get_env("CVCODEPAGE", &value)) return -1;
  g_code_page = parse_int32(value);
  g_code_page_done = true;
  g_double_byte = is_double_byte(g_code_page);
  return 0;
}

int codepage_value() { return g_code_page; }

bool codepage_double_byte() { return g_double_byte; }

void codepage_setup_console() {
  // With the flag cleared, an unset variable still leads to the 1252 calls below.
  if (codepage_init() == -1) g_double_byte = false;
  if (!g_double_byte) {
    // Without a console (output redirected, a service) the calls fail; the
    // code pages then stay as they are.
    plat_ops().set_console_output_cp(kLatin1CodePage);
    plat_ops().set_console_input_cp(kLatin1CodePage);
  }
}

void codepage_reset() {
  g_code_page = 0;
  g_code_page_done = false;
  g_double_byte = false;
}
