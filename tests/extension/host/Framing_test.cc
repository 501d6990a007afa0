// Framing of the host's two wire formats over streams that split, interrupt
// and fail.
#include "extension/host/Framing.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "tests/extension/host/ScriptedStreams.h"

namespace vantiro_host {
namespace {

using vantiro_host_test::Append;
using vantiro_host_test::Bytes;
using vantiro_host_test::Concat;
using vantiro_host_test::Frame;
using vantiro_host_test::Header;
using vantiro_host_test::ScriptedSink;
using vantiro_host_test::ScriptedSource;
using Kind = InMessage::Kind;

// Copies a message body into a std::string for comparison and readable failure output.
std::string Text(const InMessage& m) {
  return std::string(reinterpret_cast<const char*>(m.body.data()), m.body.size());
}

// Reads every event up to and including the first that ends the input.
std::vector<InMessage> ReadAll(MessageReader& reader) {
  std::vector<InMessage> events;
  // Only kEnd, kTruncated and kError end the read. kTooLarge and kEmpty are reported and reading
  // goes on past them.
  for (;;) {
    events.push_back(reader.Next());
    const Kind k = events.back().kind;
    if (k == Kind::kEnd || k == Kind::kTruncated || k == Kind::kError) return events;
  }
}

// Reducing events to their kinds lets one assertion check the whole sequence and print it on
// failure.
std::vector<Kind> Kinds(const std::vector<InMessage>& events) {
  std::vector<Kind> kinds;
  for (const InMessage& m : events) kinds.push_back(m.kind);
  return kinds;
}

// How the stream delivers its bytes: at most `chunk` per read, EINTR every
// `eintr_every`-th call.
struct Delivery {
  // SIZE_MAX hands over all remaining bytes in one read. 0 means the stream is never interrupted.
  size_t chunk;
  int eintr_every;
};

class SplitDeliveryTest : public testing::TestWithParam<Delivery> {};

// Chunks of 1, 2, 3 and 5 bytes split the four-byte length header at every offset, with and
// without EINTR. 4096 with EINTR on every second call tests large reads.
INSTANTIATE_TEST_SUITE_P(Deliveries, SplitDeliveryTest,
                         testing::Values(Delivery{SIZE_MAX, 0}, Delivery{1, 0}, Delivery{1, 2},
                                         Delivery{2, 3}, Delivery{3, 2}, Delivery{5, 0}, Delivery{4096, 2}));

TEST_P(SplitDeliveryTest, FramesSurviveSplitAndInterruptedReads) {
  // A body of exactly kMaxMessageLen bytes must be accepted, which shows the limit is inclusive.
  const std::string big(kMaxMessageLen, 'b');  // the largest accepted
  std::vector<uint8_t> in;
  Append(in, Frame(R"({"name":"start"})"));
  Append(in, Frame("x"));
  Append(in, Frame(big));
  // "é" takes two bytes in UTF-8, and the frame length counts bytes, not characters.
  Append(in, Frame(R"({"name":"é"})"));
  ScriptedSource source(in, GetParam().chunk, GetParam().eintr_every);
  FrameReader reader(source);
  const std::vector<InMessage> events = ReadAll(reader);
  ASSERT_EQ(Kinds(events),
            (std::vector<Kind>{Kind::kMessage, Kind::kMessage, Kind::kMessage, Kind::kMessage, Kind::kEnd}));
  EXPECT_EQ(Text(events[0]), R"({"name":"start"})");
  EXPECT_EQ(Text(events[1]), "x");
  EXPECT_EQ(Text(events[2]), big);
  EXPECT_EQ(Text(events[3]), R"({"name":"é"})");
}

// The reader must consume an oversized body completely and report kTooLarge once, so the next
// header starts at the right byte. The kMaxMessageLen + 1 case checks the limit's boundary by a
// single byte.
TEST_P(SplitDeliveryTest, OversizedFrameIsSkippedWholeAndTheNextOneRead) {
  std::vector<uint8_t> in = Header(70 * 1024);
  Append(in, std::vector<uint8_t>(70 * 1024, '{'));
  Append(in, Frame(R"({"name":"after"})"));
  Append(in, Header(kMaxMessageLen + 1));
  Append(in, std::vector<uint8_t>(kMaxMessageLen + 1, 'z'));
  Append(in, Frame("last"));
  ScriptedSource source(in, GetParam().chunk, GetParam().eintr_every);
  FrameReader reader(source);
  const std::vector<InMessage> events = ReadAll(reader);
  ASSERT_EQ(Kinds(events), (std::vector<Kind>{Kind::kTooLarge, Kind::kMessage, Kind::kTooLarge,
                                              Kind::kMessage, Kind::kEnd}));
  EXPECT_EQ(Text(events[1]), R"({"name":"after"})");
  EXPECT_EQ(Text(events[3]), "last");
}

// The writer has to resume after short writes and EINTR. An empty body is sent as a bare
// zero-length header.
TEST_P(SplitDeliveryTest, WritesSurviveShortAndInterruptedWrites) {
  ScriptedSink sink(GetParam().chunk, GetParam().eintr_every);
  FrameWriter writer(sink);
  ASSERT_TRUE(writer.Send(Bytes(R"({"name":"message"})")));
  ASSERT_TRUE(writer.Send(Bytes("")));
  std::vector<uint8_t> expected = Frame(R"({"name":"message"})");
  Append(expected, Header(0));
  EXPECT_EQ(sink.written, expected);
}

// Only four events come out. The empty line and the whitespace-only "   \r" line produce none. The
// CR before each LF is stripped. The overlong line yields kTooLarge, and the final line without LF
// is still delivered before kEnd.
TEST_P(SplitDeliveryTest, LinesSurviveSplitAndInterruptedReads) {
  std::string in = "{\"a\":1}\n\n   \r\n{\"b\":2}\r\n";
  in += std::string(70 * 1024, 'L') + "\n";  // too long: skipped up to its '\n'
  in += "{\"c\":3}";                         // the last line may lack its '\n'
  ScriptedSource source(Bytes(in), GetParam().chunk, GetParam().eintr_every);
  LineReader reader(source);
  const std::vector<InMessage> events = ReadAll(reader);
  ASSERT_EQ(Kinds(events),
            (std::vector<Kind>{Kind::kMessage, Kind::kMessage, Kind::kTooLarge, Kind::kMessage, Kind::kEnd}));
  EXPECT_EQ(Text(events[0]), R"({"a":1})");
  EXPECT_EQ(Text(events[1]), R"({"b":2})");
  EXPECT_EQ(Text(events[3]), R"({"c":3})");
}

// A zero-length frame is reported as kEmpty, not as an empty message, and the frame after it is
// read from the right place.
TEST(FrameReaderTest, ZeroLengthFrameIsReportedAndTheStreamStaysInStep) {
  std::vector<uint8_t> in = Header(0);
  Append(in, Frame("next"));
  ScriptedSource source(in);
  FrameReader reader(source);
  const std::vector<InMessage> events = ReadAll(reader);
  ASSERT_EQ(Kinds(events), (std::vector<Kind>{Kind::kEmpty, Kind::kMessage, Kind::kEnd}));
  EXPECT_EQ(Text(events[1]), "next");
}

// Input that stops part-way through a message.
struct CutCase {
  const char* what;
  std::vector<uint8_t> bytes;
};

class CutInputTest : public testing::TestWithParam<CutCase> {};

// Drops the last `drop` bytes; `drop` must not exceed the size.
std::vector<uint8_t> Cut(std::vector<uint8_t> bytes, size_t drop) {
  bytes.resize(bytes.size() - drop);
  return bytes;
}

// Input ends after 1, 2 or 3 header bytes; after a whole header with no body; 2 bytes short of a
// body; part-way through a header that follows a good frame; and 1 byte short while an oversized
// body is being skipped.
INSTANTIATE_TEST_SUITE_P(
    Cuts, CutInputTest,
    testing::Values(CutCase{"one header byte", {0x05}}, CutCase{"two header bytes", {0x05, 0x00}},
                    CutCase{"three header bytes", {0x05, 0x00, 0x00}},
                    CutCase{"header after a frame", Cut(Concat(Frame("ok"), Header(9)), 1)},
                    CutCase{"body", Cut(Frame("abcdef"), 2)}, CutCase{"header only", Header(6)},
                    CutCase{"skipped oversized body",
                            Cut(Concat(Header(70 * 1024), std::vector<uint8_t>(70 * 1024)), 1)}),
    [](const testing::TestParamInfo<CutCase>& info) {
      // Test names may contain only letters, digits and underscores, so each space in `what`
      // becomes '_'.
      std::string name = info.param.what;
      for (char& c : name) {
        if (c == ' ') c = '_';
      }
      return name;
    });

TEST_P(CutInputTest, EndInsideAMessageIsTruncationNotAMessage) {
  // Delivering one byte per read makes the reader stop at exactly the cut point.
  ScriptedSource source(GetParam().bytes, 1);
  FrameReader reader(source);
  const std::vector<InMessage> events = ReadAll(reader);
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back().kind, Kind::kTruncated);
  // Every event before the last must be the "ok" message, which only the "header after a frame"
  // case produces.
  for (size_t i = 0; i + 1 < events.size(); ++i) EXPECT_EQ(Text(events[i]), "ok");
}

TEST(FrameReaderTest, ReadErrorIsReportedWithItsErrno) {
  // Once its bytes are used up, the source fails with EIO instead of reporting end of input.
  ScriptedSource source(Frame("ok"), SIZE_MAX, 0, EIO);
  FrameReader reader(source);
  const std::vector<InMessage> events = ReadAll(reader);
  ASSERT_EQ(Kinds(events), (std::vector<Kind>{Kind::kMessage, Kind::kError}));
  EXPECT_EQ(events[1].error_number, EIO);
}

TEST(FrameWriterTest, VanishedReaderFailsTheSend) {
  // The sink accepts only 6 bytes, fewer than the 4-byte header plus 10 body bytes, so Send must
  // return false.
  ScriptedSink sink(SIZE_MAX, 0, 6);
  FrameWriter writer(sink);
  EXPECT_FALSE(writer.Send(Bytes("0123456789")));
}

TEST(LineReaderTest, OverlongLastLineWithoutLineEndIsSkipped) {
  // An overlong line must be reported as kTooLarge even when end of input comes before any line
  // end.
  ScriptedSource source(Bytes(std::string(kMaxMessageLen + 1, 'q')), 1000);
  LineReader reader(source);
  EXPECT_EQ(Kinds(ReadAll(reader)), (std::vector<Kind>{Kind::kTooLarge, Kind::kEnd}));
}

// A line of exactly kMaxMessageLen bytes passes with either "\r\n" or "\n", so a trailing CR does
// not count against the limit.
TEST(LineReaderTest, LongestLineIsAcceptedWithOrWithoutCarriageReturn) {
  const std::string longest(kMaxMessageLen, 'm');
  ScriptedSource source(Bytes(longest + "\r\n" + longest + "\n"), 777);
  LineReader reader(source);
  const std::vector<InMessage> events = ReadAll(reader);
  ASSERT_EQ(Kinds(events), (std::vector<Kind>{Kind::kMessage, Kind::kMessage, Kind::kEnd}));
  EXPECT_EQ(Text(events[0]), longest);
  EXPECT_EQ(Text(events[1]), longest);
}

// A body containing '\n' would turn into two lines on the reading side. It is refused, and none of
// its bytes are written: the sink holds only the first message and its line end.
TEST(LineWriterTest, EndsEachMessageWithALineEndAndRefusesEmbeddedOnes) {
  ScriptedSink sink(3, 2);
  LineWriter writer(sink);
  ASSERT_TRUE(writer.Send(Bytes(R"({"name":"message"})")));
  EXPECT_FALSE(writer.Send(Bytes("{\n}")));
  EXPECT_EQ(sink.written, Bytes("{\"name\":\"message\"}\n"));
}

}  // namespace
}  // namespace vantiro_host
