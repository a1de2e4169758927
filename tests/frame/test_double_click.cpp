// is_double_click: the second press of the primary button against the first, by the gap
// between them and how far the pointer went; settings_integer: the desktop's double-click
// time found in XSETTINGS data.
#include <gtest/gtest.h>
#include <cstdint>
#include <string>
#include <vector>
#include "frame/window.hpp"

namespace {

struct Case {
  const char* what;
  double first_time, first_x, first_y;  // first_time < 0: no press opens a double click
  double time, x, y;
  double limit;  // the desktop's double-click time
  bool double_click;
};

const Case CASES[] = {
    {"a quick second press in place", 10.0, 320, 240, 10.15, 320, 240, 0.4, true},
    {"at the 0.4 s limit", 0.5, 320, 240, 0.9, 320, 240, 0.4, true},
    {"just past it", 0.5, 320, 240, 0.901, 320, 240, 0.4, false},
    {"a slow second tap", 10.0, 320, 240, 10.6, 320, 240, 0.4, false},
    {"a finger's wobble of 5 units", 10.0, 320, 240, 10.1, 325, 235, 0.4, true},
    {"6 units across", 10.0, 320, 240, 10.1, 326, 240, 0.4, false},
    {"6 units down", 10.0, 320, 240, 10.1, 320, 246, 0.4, false},
    {"after a drag of 120 units", 10.0, 200, 240, 10.1, 320, 240, 0.4, false},
    {"0.6 s apart where the desktop says 1 s", 10.0, 320, 240, 10.6, 320, 240, 1.0, true},
    {"0.3 s apart where it says 0.25 s", 10.0, 320, 240, 10.3, 320, 240, 0.25, false},
    {"no first press (the one before closed a double click)", -1.0, 320, 240, 10.1, 320, 240,
     0.4, false},
};

TEST(DoubleClick, SecondPressCountsWithinTimeAndDistance) {
  for (const Case& c : CASES) {
    EXPECT_EQ(is_double_click(c.first_time, c.first_x, c.first_y, c.time, c.x, c.y, c.limit),
              c.double_click)
        << c.what;
  }
}

// XSETTINGS data as a desktop's settings daemon writes it, in either byte order.
struct Settings {
  bool msb_first;
  std::vector<unsigned char> bytes;
  void card(uint32_t value, int size) {
    for (int i = 0; i < size; ++i) {
      const int shift = 8 * (msb_first ? size - 1 - i : i);
      bytes.push_back(static_cast<unsigned char>(value >> shift));
    }
  }
  void name(int type, const std::string& text) {
    bytes.push_back(static_cast<unsigned char>(type));
    bytes.push_back(0);
    card(static_cast<uint32_t>(text.size()), 2);
    bytes.insert(bytes.end(), text.begin(), text.end());
    while (bytes.size() % 4) bytes.push_back(0);
    card(7, 4);  // the setting's serial
  }
  explicit Settings(bool msb, uint32_t count) : msb_first(msb) {
    bytes = {static_cast<unsigned char>(msb ? 1 : 0), 0, 0, 0};
    card(3, 4);
    card(count, 4);
  }
};

Settings desktop_settings(bool msb_first) {
  Settings settings(msb_first, 4);
  settings.name(1, "Net/ThemeName");
  settings.card(5, 4);
  for (char c : std::string("Adwai")) settings.bytes.push_back(static_cast<unsigned char>(c));
  settings.bytes.insert(settings.bytes.end(), 3, 0);  // padded to 4 bytes
  settings.name(2, "Gtk/Colour");
  settings.card(0, 4);
  settings.card(0, 4);
  settings.name(0, "Net/DoubleClick");  // a name that only begins like the one wanted
  settings.card(111, 4);
  settings.name(0, "Net/DoubleClickTime");
  settings.card(650, 4);
  return settings;
}

TEST(DesktopSettings, IntegerFoundPastStringsColoursAndLikeNamesInBothByteOrders) {
  for (bool msb_first : {false, true}) {
    const Settings settings = desktop_settings(msb_first);
    EXPECT_EQ(settings_integer(settings.bytes.data(), settings.bytes.size(),
                               "Net/DoubleClickTime"), 650)
        << (msb_first ? "MSB first" : "LSB first");
    EXPECT_EQ(settings_integer(settings.bytes.data(), settings.bytes.size(), "Net/CursorSize"),
              -1);
  }
}

TEST(DesktopSettings, DataCutShortAnywhereFindsNothing) {
  const Settings settings = desktop_settings(false);
  for (size_t size = 0; size < settings.bytes.size(); ++size) {
    EXPECT_EQ(settings_integer(settings.bytes.data(), size, "Net/DoubleClickTime"), -1)
        << "cut at " << size << " of " << settings.bytes.size() << " bytes";
  }
}

}  // namespace
