// The report page's writer on its own: the JSON written into its stream comes out escaped for
// the script element however the writes split it, even inside a character, and a failed write
// is told. The browser tests (plm_order_report_test.py) check the page as a user sees it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "report/page/ReportPage.h"

namespace {

std::string ReadAll(std::FILE* file) {
  std::string text;
  std::rewind(file);
  char block[4096];
  size_t got;
  while ((got = std::fread(block, 1, sizeof block, file)) > 0) text.append(block, got);
  return text;
}

// The data block of a page whose JSON is `json`, written `chunk` bytes at a time.
std::string DataBlock(const std::string& json, size_t chunk) {
  std::FILE* out = std::tmpfile();
  EXPECT_NE(out, nullptr);
  int error = 0;
  const bool written = plmorder::WriteReportPage(
      out, plmorder::ReportRun{"in.plm", {"--report", "-"}, 0, "1"},
      [&](std::FILE* stream) {
        for (size_t i = 0; i < json.size(); i += chunk)
          if (std::fwrite(json.data() + i, 1, std::min(chunk, json.size() - i), stream) == 0)
            return false;
        return true;
      },
      error);
  EXPECT_TRUE(written);
  EXPECT_EQ(error, 0);
  const std::string page = ReadAll(out);
  std::fclose(out);
  const std::string open = "<script type=\"application/json\" id=\"plm-data\">";
  const size_t start = page.find(open);
  EXPECT_NE(start, std::string::npos);
  const size_t end = page.find("</script>", start);
  EXPECT_NE(end, std::string::npos);
  return page.substr(start + open.size(), end - start - open.size());
}

TEST(ReportPageWriter, EscapesForTheScriptElementHoweverTheWritesSplit) {
  struct Case {
    std::string json;
    std::string escaped;
  };
  const std::vector<Case> cases = {
      {"[\"</script><!--\"]", "[\"\\u003c/script\\u003e\\u003c!--\"]"},
      {"[\"a & b\"]", "[\"a \\u0026 b\"]"},
      {"[\"\xE2\x80\xA8\xE2\x80\xA9\"]", "[\"\\u2028\\u2029\"]"},
      // Other characters that begin with the same bytes pass as they are.
      {"[\"\xE2\x80\x94\xE2\x82\xAC\xE2\xE2\x80\xA8\"]",
       "[\"\xE2\x80\x94\xE2\x82\xAC\xE2\\u2028\"]"},
      // A partial sequence at the very end is passed on.
      {"\xE2\x80", "\xE2\x80"},
      {"\xE2", "\xE2"},
      {"{\"plain\": [1, 2]}", "{\"plain\": [1, 2]}"},
  };
  for (const Case& c : cases) {
    for (size_t chunk : {size_t{1}, size_t{2}, size_t{3}, size_t{1} << 20}) {
      SCOPED_TRACE(c.json + " in writes of " + std::to_string(chunk));
      EXPECT_EQ(DataBlock(c.json, chunk), c.escaped);
    }
  }
}

TEST(ReportPageWriter, LongTextPassesWhole) {
  std::string json = "[\"";
  std::string escaped = json;
  for (int k = 0; k < 50000; ++k) {
    json += "ab<\xE2\x80\xA8";
    escaped += "ab\\u003c\\u2028";
  }
  json += "\"]";
  escaped += "\"]";
  for (size_t chunk : {size_t{7}, size_t{4096}, size_t{1} << 20})
    EXPECT_EQ(DataBlock(json, chunk), escaped) << "writes of " << chunk;
  // Runs with nothing to escape longer than the escaper's buffer, between escapes.
  const std::string run(200000, 'x');
  json = "[\"" + run + "&" + run + "\xE2\x80\xA9" + run + "\"]";
  escaped = "[\"" + run + "\\u0026" + run + "\\u2029" + run + "\"]";
  for (size_t chunk : {size_t{4096}, size_t{1} << 16, size_t{1} << 20})
    EXPECT_EQ(DataBlock(json, chunk), escaped) << "long runs in writes of " << chunk;
}

// A stream that takes `limit` bytes and then fails with ENOSPC, unbuffered.
struct LimitedStream {
  size_t limit;
  size_t taken = 0;
  static ssize_t Write(void* pCookie, const char*, size_t size) {
    LimitedStream& self = *static_cast<LimitedStream*>(pCookie);
    if (self.taken + size > self.limit) {
      errno = ENOSPC;
      return 0;  // a cookie's write tells an error so, never by a negative count
    }
    self.taken += size;
    return static_cast<ssize_t>(size);
  }
  std::FILE* Open() {
    cookie_io_functions_t functions{};
    functions.write = &LimitedStream::Write;
    std::FILE* pStream = fopencookie(this, "w", functions);
    std::setvbuf(pStream, nullptr, _IONBF, 0);
    return pStream;
  }
};

TEST(ReportPageWriter, AFailedWriteAnywhereIsTold) {
  const std::string json(200000, 'x');
  const auto write = [&](std::FILE* pOut, int& error) {
    return plmorder::WriteReportPage(
        pOut, plmorder::ReportRun{},
        [&](std::FILE* stream) {
          return std::fwrite(json.data(), 1, json.size(), stream) == json.size();
        },
        error);
  };
  LimitedStream unlimited{SIZE_MAX};
  std::FILE* pOut = unlimited.Open();
  int error = 0;
  ASSERT_TRUE(write(pOut, error));
  std::fclose(pOut);
  const size_t total = unlimited.taken;
  ASSERT_GT(total, json.size());
  // In the head, in the data, and in the script after it.
  for (size_t limit : {size_t{0}, total - json.size() / 2 - 40000, total - json.size() / 2,
                       total - 1000, total - 1}) {
    SCOPED_TRACE("failing after " + std::to_string(limit) + " of " + std::to_string(total));
    LimitedStream limited{limit};
    pOut = limited.Open();
    error = 0;
    EXPECT_FALSE(write(pOut, error));
    EXPECT_EQ(error, ENOSPC);
    std::fclose(pOut);
  }
}

}  // namespace
