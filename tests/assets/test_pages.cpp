// The four embedded text pages: byte counts, lines, leading spaces, the fixed
// wording, the shape of the lines whose words are ours, and where each page
// lays out.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "embedded.hpp"
#include "scenes/text_pages.hpp"

namespace {

// Holds a table of what each embedded page should look like and checks the embedded bytes against
// it. The tests of the Page suite run once per page index: a page's bytes are viewed as text,
// split into lines and compared with its table entry, and the program's own layout_page is run on
// it through the shared pages state. Lines without a fixed text get null in the table and have
// their inner structure checked by the single-page tests at the end.
struct ExpectedLine {
  int length;
  int leading_spaces;
  const char* text;  // the whole line where it is fixed, else null
};

// byte_count is stated separately from the embedded size so that the two can be compared. It
// equals the line lengths plus one newline between lines: for page1, 157 + 6 = 163. A change to a
// line therefore means changing its length, this count and perhaps the origin.
struct ExpectedPage {
  const char* name;
  const unsigned char* bytes;
  const int32_t* size;
  int byte_count;
  std::vector<ExpectedLine> lines;
  float origin_x, origin_y;  // where the page lays out on the 640 x 480 screen
};

// Built on the first call, so it is ready whenever GoogleTest asks for test names, whatever the
// order of static initialisation. The order of entries must match page_table, as one index serves
// both.
const std::vector<ExpectedPage>& expected_pages() {
  static const std::vector<ExpectedPage> pages = {
      {"page1", page_1_text, &page_1_text_size, 163,
       {{30, 5, "     Morvanta proudly presents"},
        {33, 2, nullptr},
        {25, 11, "           September 2026"},
        {0, 0, ""},
        {0, 0, ""},
        {35, 0, "Watch out for the next release from"},
        {34, 1, " your favorite Linux mobile group!"}},
       255.2f, 172.5f},
      {"page2", page_2_text, &page_2_text_size, 120,
       {{29, 0, "Credits for this little intro"},
        {0, 0, ""},
        {29, 0, nullptr},
        {29, 0, nullptr},
        {29, 0, nullptr}},
       285.2f, 195.0f},
      {"page3", page_3_text, &page_3_text_size, 229,
       {{27, 6, "      Our regards go out to"},
        {0, 0, ""},
        {32, 2, nullptr},
        {27, 6, nullptr},
        {0, 0, ""},
        {33, 1, nullptr},
        {34, 0, nullptr},
        {34, 0, nullptr},
        {34, 0, nullptr}},
       260.2f, 150.0f},
      {"page4", page_4_text, &page_4_text_size, 113,
       {{28, 3, "   Interested in joining our"},
        {23, 9, "         demo division?"},
        {0, 0, ""},
        {30, 0, nullptr},
        {28, 2, nullptr}},
       280.2f, 195.0f},
  };
  return pages;
}

// Takes the length from the embedded size, so the terminating zero stays outside the view. Nothing
// is copied; the lines cut from it point into the embedded bytes.
std::string_view page_text(const ExpectedPage& page) {
  return {reinterpret_cast<const char*>(page.bytes), static_cast<size_t>(*page.size)};
}

// Gives one line more than there are newlines, keeping empty ones: "a\n\nb" gives "a", "" and "b".
// Empty text gives a single empty line, and a newline at the very end would add one.
std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  size_t pos = 0;
  while (true) {
    const size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) {
      lines.push_back(text.substr(pos));
      return lines;
    }
    lines.push_back(text.substr(pos, end - pos));
    pos = end + 1;
  }
}

// A line made up of spaces alone counts as 0, the same as an empty one.
int leading_spaces(std::string_view line) {
  const size_t first = line.find_first_not_of(' ');
  return first == std::string_view::npos ? 0 : static_cast<int>(first);
}

// Splits at " - " (the separator of greeted names).
std::vector<std::string_view> split_names(std::string_view line) {
  std::vector<std::string_view> names;
  size_t pos = 0;
  while (true) {
    const size_t end = line.find(" - ", pos);
    // When no separator remains, end is npos and substr takes the rest of the line. A separator at
    // the very end yields a last empty name, which the greeting test rejects.
    names.push_back(line.substr(pos, end == std::string_view::npos ? end : end - pos));
    if (end == std::string_view::npos) return names;
    pos = end + 3;
  }
}

const std::vector<std::string_view> page_lines(int index) {
  return split_lines(page_text(expected_pages()[static_cast<size_t>(index)]));
}

class Page : public testing::TestWithParam<int> {};

TEST_P(Page, ByteCountAndTerminatingZero) {
  const ExpectedPage& page = expected_pages()[static_cast<size_t>(GetParam())];
  EXPECT_EQ(*page.size, page.byte_count);
  // Reads one byte beyond the counted text: the array must hold a zero that the size does not
  // include.
  EXPECT_EQ(page.bytes[page.byte_count], 0) << "zero after the last byte";
  EXPECT_NE(page.bytes[page.byte_count - 1], '\n') << "no newline after the last line";
}

TEST_P(Page, OnlyPrintableAsciiAndNewlines) {
  const ExpectedPage& page = expected_pages()[static_cast<size_t>(GetParam())];
  for (char c : page_text(page))
    EXPECT_TRUE(c == '\n' || (c >= 32 && c <= 126)) << "byte " << static_cast<int>(c);
}

TEST_P(Page, LinesHaveTheirLengthsLeadingSpacesAndFixedTexts) {
  const ExpectedPage& page = expected_pages()[static_cast<size_t>(GetParam())];
  const std::vector<std::string_view> lines = split_lines(page_text(page));
  // Must stop the test on a mismatch, since the loop uses one index for both lists.
  ASSERT_EQ(lines.size(), page.lines.size());
  for (size_t i = 0; i < lines.size(); ++i) {
    const ExpectedLine& want = page.lines[i];
    EXPECT_EQ(static_cast<int>(lines[i].size()), want.length) << page.name << " line " << i + 1;
    EXPECT_EQ(leading_spaces(lines[i]), want.leading_spaces) << page.name << " line " << i + 1;
    // Lines expected to be empty are skipped, because back() needs at least one character.
    if (want.length > 0) {
      EXPECT_NE(lines[i].back(), ' ') << page.name << " line " << i + 1;
    }
    if (want.text) {
      EXPECT_EQ(lines[i], want.text) << page.name << " line " << i + 1;
    }
  }
}

// The program's own layout of the page: it measures every line that ends in a newline one
// longer; the origin is 5 pixels left of 435.2 per measured character and 11.25 pixels
// above 240 per newline.
TEST_P(Page, LaysOutAtItsOrigin) {
  const ExpectedPage& page = expected_pages()[static_cast<size_t>(GetParam())];
  // layout_page works on pages.current, so the page has to be chosen first. The assertion that
  // follows confirms that page_table and expected_pages agree on the index.
  pages.current = page_table[GetParam()];
  ASSERT_EQ(pages.current, reinterpret_cast<const char*>(page.bytes));
  layout_page();
  EXPECT_EQ(pages.shown, pages.current);
  // For page1 the longest line has 35 characters and measures 36 with its newline: 435.2 - 5 * 36
  // = 255.2, and six newlines give 240 - 11.25 * 6 = 172.5. The tolerance is there because 435.2
  // has no exact float value.
  EXPECT_NEAR(pages.origin_x, page.origin_x, 1e-3f);
  EXPECT_NEAR(pages.origin_y, page.origin_y, 1e-3f);
}

// Range leaves out its end, so the indices are 0 to 3; a further page needs a larger bound as well
// as a table entry.
INSTANTIATE_TEST_SUITE_P(EmbeddedPages, Page, testing::Range(0, 4),
                         [](const testing::TestParamInfo<int>& param_info) {
                           return std::string(expected_pages()[static_cast<size_t>(param_info.param)].name);
                         });

TEST(PageOne, NamesTheReleaseAndTwoDevicesJoinedBySlash) {
  // The vector is a temporary, but the view copied out of it stays valid because it points at the
  // page's bytes.
  const std::string_view line = page_lines(0)[1];
  // Has to be an ASSERT: substr(15) below throws if the line is shorter than that. The 33
  // characters of the line less these 15 leave 18 for the devices.
  ASSERT_EQ(line.substr(0, 15), "  Tolvenmere - ");
  const std::string_view devices = line.substr(15);
  EXPECT_EQ(devices.size(), 18u);
  const size_t slash = devices.find('/');
  ASSERT_NE(slash, std::string_view::npos);
  EXPECT_EQ(devices.find('/', slash + 1), std::string_view::npos) << "exactly one '/'";
  EXPECT_GT(slash, 0u);
  EXPECT_LT(slash, devices.size() - 1);
}

TEST(PageTwo, CreditLinesAreLabelDotsAndHandle) {
  struct Credit {
    const char* label;
    size_t dots;
    size_t handle_length;
  };
  // Each row adds up to the 29 characters of its line, for example 8 + 14 + 7 for "Code/GFX",
  // which keeps the handles' right ends aligned.
  const Credit credits[] = {{"Code/GFX", 14, 7}, {"Font", 20, 5}, {"Music", 17, 7}};
  const std::vector<std::string_view> lines = page_lines(1);
  for (size_t i = 0; i < 3; ++i) {
    // The credits start at index 2, after the heading and an empty line.
    const std::string_view line = lines[i + 2];
    const std::string_view label = credits[i].label;
    ASSERT_EQ(line.substr(0, label.size()), label);
    EXPECT_EQ(line.substr(label.size(), credits[i].dots), std::string(credits[i].dots, '.'));
    const std::string_view handle = line.substr(label.size() + credits[i].dots);
    EXPECT_EQ(handle.size(), credits[i].handle_length) << label;
    // Refusing dots here makes the dot count exact, as one dot too many would become the start of
    // the handle.
    EXPECT_EQ(handle.find_first_of(". "), std::string_view::npos) << label;
  }
}

TEST(PageThree, GreetingLinesHoldTheirNumberOfNames) {
  // Pairs of zero-based line index and number of names; indices 0, 1 and 4 are the heading and the
  // empty lines.
  const size_t names_per_line[][2] = {{2, 3}, {3, 2}, {5, 3}, {6, 4}, {7, 4}, {8, 3}};
  const std::vector<std::string_view> lines = page_lines(2);
  for (const auto& [line_index, count] : names_per_line) {
    // The indentation is removed first, or the first name would begin with a space. Extra spaces
    // around a separator remain attached to a name and fail the checks on its ends.
    const std::string_view line = lines[line_index].substr(
        static_cast<size_t>(leading_spaces(lines[line_index])));
    const std::vector<std::string_view> names = split_names(line);
    EXPECT_EQ(names.size(), count) << "line " << line_index + 1;
    for (std::string_view name : names) {
      EXPECT_FALSE(name.empty()) << "line " << line_index + 1;
      EXPECT_NE(name.front(), ' ') << "line " << line_index + 1;
      EXPECT_NE(name.back(), ' ') << "line " << line_index + 1;
    }
  }
}

TEST(PageFour, BoardServiceAndItsAddressOnAReservedDomain) {
  const std::vector<std::string_view> lines = page_lines(3);
  const std::string_view contact = lines[3];
  ASSERT_EQ(contact.substr(0, 18), "Contact us on our ");
  ASSERT_EQ(contact.substr(24), " board");
  // The 30 characters of the line are 18 before the service name, 6 for the name and 6 for "
  // board".
  const std::string_view service = contact.substr(18, 6);
  EXPECT_EQ(service.find(' '), std::string_view::npos);

  const std::string_view address = lines[4].substr(2);
  EXPECT_EQ(address.size(), 26u);
  EXPECT_EQ(address.find(' '), std::string_view::npos);
  const size_t slash = address.find('/');
  // Without a slash, npos makes the whole address the host. The .example domain is reserved for
  // documentation, so the page cannot point at a real site.
  const std::string_view host = address.substr(0, slash);
  EXPECT_TRUE(host.ends_with(".example")) << "address " << address;
}

}  // namespace
