/*
 * Tests how PreviewInput reads a file and turns it into tokens. read takes a URL and a byte limit
 * and returns either the bytes or an error with a domain, code and description. tokens checks a
 * cancellation flag, then reads the file. It passes the bytes, the dark setting, the
 * previewIsCancelled callback and the flag (as context) to a library's create function, decodes
 * the JSON payload that comes back and hands it to release. FakeLibrary keeps its record of each
 * call in static state, which outlives a single test, so reset has to run before every case.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include <QFile>

#include "host/input.h"
#include "test_support.h"

namespace tavi {
namespace {

using test::TempFolder;

TEST(HostInput, ReadAcceptsExactlyTheLimitAndRefusesOneByteMore) {
    TempFolder folder;
    struct Case {
        std::uint64_t limit;
        qsizetype size;
        bool accepted;
    };
    // Sizes around the chunk size exercise the chunked loop and the limit + 1 request.
    const Case cases[] = {
        {0, 0, true},          {10, 10, true},         {10, 11, false},          {65536, 65536, true},
        {65536, 65537, false}, {200000, 200000, true}, {1048576, 1048576, true}, {1048576, 1048577, false},
    };
    for (const Case& c : cases) {
        QByteArray bytes(c.size, 'x');
        if (c.size > 0) {
            // A single 'y' in the middle makes the equality check fail if chunks are joined at the
            // wrong offsets; a buffer of nothing but 'x' would still compare equal.
            bytes[c.size / 2] = 'y';
        }
        folder.write("f.md", bytes);
        auto read = PreviewInput::read(folder.url("f.md"), c.limit);
        if (c.accepted) {
            ASSERT_TRUE(read) << c.size << ": " << read.error().description;
            EXPECT_EQ(*read, bytes);
        } else {
            // The limit is met exactly at 10 bytes; at 11 the read gets limit + 1 bytes and
            // refuses the file with code 2.
            ASSERT_FALSE(read) << c.size;
            EXPECT_EQ(read.error().domain, previewErrorDomain);
            EXPECT_EQ(read.error().code, 2);
        }
    }
}

TEST(HostInput, TooLargeNamesTheLimitInKiB) {
    EXPECT_EQ(PreviewInput::tooLarge(1048576).description, "The file exceeds the preview limit (1024 KiB).");
    EXPECT_EQ(PreviewInput::tooLarge(8388608).description, "The file exceeds the preview limit (8192 KiB).");
    // 1500 bytes shows that the KiB figure is rounded down: 1500 / 1024 gives 1.
    EXPECT_EQ(PreviewInput::tooLarge(1500).description, "The file exceeds the preview limit (1 KiB).");
}

TEST(HostInput, ReadRefusesASparseGiantBeforeReading) {
    TempFolder folder;
    QFile file(folder.write("big.md", {}));
    // The read is expected to end in tooLarge without reading the holes, so the reported size has
    // to be checked before any bytes are read.
    ASSERT_TRUE(file.resize(qint64(1) << 34));  // 16 GiB of holes; reading them would take long
    auto read = PreviewInput::read(folder.url("big.md"), 1048576);
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error(), PreviewInput::tooLarge(1048576));
}

TEST(HostInput, ReadTrustsTheBytesNotTheReportedSize) {
    // Files under /proc report size 0 but have content: the limit + 1 rule still holds.
    auto small = PreviewInput::read(QUrl::fromLocalFile("/proc/self/status"), 16);
    // The file reports size 0, yet with a limit of 16 it is still refused, because the bytes
    // actually read exceed the limit.
    ASSERT_FALSE(small);
    EXPECT_EQ(small.error().code, 2);
    auto whole = PreviewInput::read(QUrl::fromLocalFile("/proc/self/status"), 1048576);
    ASSERT_TRUE(whole);
    EXPECT_TRUE(whole->startsWith("Name:"));
}

TEST(HostInput, ReadRefusesWhatIsNoRegularFile) {
    TempFolder folder;
    folder.mkdir("dir.md");
    const QString fifo = folder.path("pipe.md");
    // Opening a FIFO with no writer blocks, so the test would hang if read opened the pipe before
    // refusing it as not a regular file.
    ASSERT_EQ(::mkfifo(fifo.toLocal8Bit().constData(), 0600), 0);
    for (const char* name : {"dir.md", "pipe.md"}) {
        auto read = PreviewInput::read(folder.url(name), 1048576);
        ASSERT_FALSE(read) << name;
        EXPECT_EQ(read.error(), previewError(1, "Only regular Markdown files can be previewed.")) << name;
    }
}

TEST(HostInput, ReadReportsOpenFailuresAsPosixErrors) {
    TempFolder folder;
    auto missing = PreviewInput::read(folder.url("missing.md"), 1048576);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().domain, posixErrorDomain);
    EXPECT_EQ(missing.error().code, ENOENT);
    // A failure to open keeps the errno value as its code and uses strerror's text as its
    // description.
    EXPECT_EQ(missing.error().description, std::strerror(ENOENT));
}

TEST(HostInput, PosixErrorsOutsideTheKnownCodesBecomeEio) {
    EXPECT_EQ(posixError(EACCES).code, EACCES);
    // Zero, negative values and values beyond the known codes all become EIO; a known code such as
    // EACCES is kept as it is.
    EXPECT_EQ(posixError(0).code, EIO);
    EXPECT_EQ(posixError(-3).code, EIO);
    EXPECT_EQ(posixError(100000).code, EIO);
}

TEST(HostInput, CancellationFlagAndCallback) {
    PreviewCancellation flag;
    // A fresh flag lets check succeed, and previewIsCancelled reports false for it until
    // markStopped is called.
    EXPECT_TRUE(flag.check());
    EXPECT_FALSE(previewIsCancelled(&flag));
    flag.markStopped();
    EXPECT_TRUE(previewIsCancelled(&flag));
    ASSERT_FALSE(flag.check());
    EXPECT_TRUE(isUserCancelled(flag.check().error()));
    EXPECT_EQ(flag.check().error().domain, cocoaErrorDomain);
    EXPECT_EQ(flag.check().error().code, 3072);
    // A null context counts as cancelled.
    EXPECT_TRUE(previewIsCancelled(nullptr));
}

// A stand-in for the library that records how it was called.
struct FakeLibrary {
    // The members are static because create and release are plain function pointers and cannot
    // capture any state.
    static inline std::string payload;
    static inline bool returnNull = false;
    static inline bool stopDuringCall = false;
    static inline int creates = 0;
    static inline int frees = 0;
    // Holds the pointer that create returned, so release can confirm it frees exactly that buffer.
    static inline const char* handedOut = nullptr;
    static inline const std::uint8_t* bytes = nullptr;
    static inline std::size_t length = 0;
    static inline bool dark = false;
    static inline tavi_preview_is_cancelled_fn callback = nullptr;
    static inline void* context = nullptr;

    static void reset(std::string text) {
        payload = std::move(text);
        returnNull = stopDuringCall = false;
        creates = frees = 0;
        handedOut = nullptr;
        bytes = nullptr;
        length = 0;
        callback = nullptr;
        context = nullptr;
    }

    static const char* create(const std::uint8_t* b, std::size_t n, bool d, tavi_preview_is_cancelled_fn cb,
                              void* ctx) {
        ++creates;
        bytes = b;
        length = n;
        dark = d;
        callback = cb;
        context = ctx;
        if (stopDuringCall) {
            // The flag goes down after the library has produced its complete payload.
            static_cast<PreviewCancellation*>(ctx)->markStopped();
        }
        if (returnNull) {
            return nullptr;
        }
        // The payload is copied with its terminating NUL into a new[] buffer, which release frees
        // with delete[].
        char* copy = new char[payload.size() + 1];
        std::memcpy(copy, payload.c_str(), payload.size() + 1);
        handedOut = copy;
        return copy;
    }

    static void release(const char* text) {
        EXPECT_EQ(text, handedOut);
        ++frees;
        delete[] text;
    }

    static PreviewLibrary library() { return PreviewLibrary{&create, &release}; }
};

class HostTokens : public ::testing::Test {
  protected:
    TempFolder folder;
    // Every test gets its own flag, which starts out not stopped.
    PreviewCancellation flag;

    auto tokens(const QByteArray& document, bool dark = false) {
        folder.write("doc.md", document);
        return PreviewInput::tokens(folder.url("doc.md"), dark, flag, FakeLibrary::library());
    }
};

TEST_F(HostTokens, HandsTheBytesFlagAndCallbackToTheLibraryAndFreesOnce) {
    FakeLibrary::reset(R"({"events":[{"kind":"paragraph"},{"kind":"text","text":"hi"}]})");
    auto result = tokens("hi", true);
    ASSERT_TRUE(result) << result.error().description;
    EXPECT_EQ(result->size(), 2u);
    EXPECT_EQ((*result)[1].text, "hi");
    // The length is the 2 bytes of "hi". The context must be the fixture's flag so that the
    // callback can check it.
    EXPECT_EQ(FakeLibrary::length, 2u);
    EXPECT_TRUE(FakeLibrary::dark);
    EXPECT_EQ(FakeLibrary::callback, &previewIsCancelled);
    EXPECT_EQ(FakeLibrary::context, &flag);
    EXPECT_EQ(FakeLibrary::creates, 1);
    EXPECT_EQ(FakeLibrary::frees, 1);
}

TEST_F(HostTokens, AnEmptyDocumentIsPassedAsZeroBytesWithAPointer) {
    FakeLibrary::reset(R"({"events":[]})");
    auto result = tokens("");
    ASSERT_TRUE(result);
    EXPECT_TRUE(result->empty());
    // An empty file still reaches create with a non-null pointer, paired with a length of 0.
    EXPECT_NE(FakeLibrary::bytes, nullptr);
    EXPECT_EQ(FakeLibrary::length, 0u);
}

TEST_F(HostTokens, PayloadOutcomes) {
    struct Case {
        std::string payload;
        std::optional<PreviewError> error;  // none: success
        std::size_t count = 0;
    };
    const Case cases[] = {
        {"{}", std::nullopt, 0},
        {R"({"events":[{"kind":"rule"}]})", std::nullopt, 1},
        {R"({"error":"Invalid UTF-8 Markdown."})", previewError(4, "Invalid UTF-8 Markdown.")},
        {R"({"error":"Preview cancelled.","events":[{"kind":"rule"}]})",
         previewError(4, "Preview cancelled.")},
    };
    for (const Case& c : cases) {
        FakeLibrary::reset(c.payload);
        auto result = tokens("# x");
        // In every case, successful or not, the payload is released exactly once.
        EXPECT_EQ(FakeLibrary::frees, 1) << c.payload;
        if (c.error) {
            ASSERT_FALSE(result) << c.payload;
            EXPECT_EQ(result.error(), *c.error);
        } else {
            ASSERT_TRUE(result) << c.payload;
            EXPECT_EQ(result->size(), c.count);
        }
    }
}

TEST_F(HostTokens, UndecodablePayloadsGiveTheDecodersErrorAndAreFreed) {
    // One payload is not JSON at all; the other is JSON with a color the decoder rejects. Both
    // give a payloadErrorDomain error and are still freed.
    for (const char* payload : {"not json", R"({"events":[{"kind":"text","color":[256]}]})"}) {
        FakeLibrary::reset(payload);
        auto result = tokens("x");
        ASSERT_FALSE(result) << payload;
        EXPECT_EQ(result.error().domain, payloadErrorDomain);
        EXPECT_EQ(FakeLibrary::frees, 1);
    }
}

TEST_F(HostTokens, ANullResultIsCodeThree) {
    FakeLibrary::reset("");
    FakeLibrary::returnNull = true;
    auto result = tokens("x");
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), previewError(3, "Markdown preview could not be generated."));
    // A null return becomes code 3, and release is never called because there is nothing to free.
    EXPECT_EQ(FakeLibrary::frees, 0);
}

TEST_F(HostTokens, AFlagStoppedAfterTheLibraryReturnedWinsOverTheTokens) {
    FakeLibrary::reset(R"({"events":[{"kind":"rule"}]})");
    FakeLibrary::stopDuringCall = true;
    auto result = tokens("x");
    ASSERT_FALSE(result);
    // The library returned a complete payload, but the flag was stopped during the call, so the
    // result is a cancellation; the payload is still freed.
    EXPECT_TRUE(isUserCancelled(result.error()));
    EXPECT_EQ(FakeLibrary::frees, 1);
}

TEST_F(HostTokens, AStoppedJobNeverTouchesTheFileOrTheLibrary) {
    FakeLibrary::reset("{}");
    flag.markStopped();
    auto result = PreviewInput::tokens(folder.url("missing.md"), false, flag, FakeLibrary::library());
    ASSERT_FALSE(result);
    EXPECT_TRUE(isUserCancelled(result.error()));
    // The file does not exist, yet the error is a cancellation and create never runs, so the flag
    // is checked before the file is read.
    EXPECT_EQ(FakeLibrary::creates, 0);
}

TEST_F(HostTokens, ReadErrorsStopBeforeTheLibrary) {
    FakeLibrary::reset("{}");
    folder.write("big.md", QByteArray(1048577, 'a'));
    auto tooBig = PreviewInput::tokens(folder.url("big.md"), false, flag, FakeLibrary::library());
    ASSERT_FALSE(tooBig);
    // 1048577 bytes is one more than 1024 KiB, the limit tokens uses when none is given.
    EXPECT_EQ(tooBig.error().description, "The file exceeds the preview limit (1024 KiB).");
    auto missing = PreviewInput::tokens(folder.url("missing.md"), false, flag, FakeLibrary::library());
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().code, ENOENT);
    EXPECT_EQ(FakeLibrary::creates, 0);
}

}  // namespace
}  // namespace tavi
