// Moving about in a file read through a byte stream: the import reads a file
// to its end and goes back to positions it remembered, across the read chunks.
#include "platform/fileio.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

namespace {

TEST(ByteStreamSeek, GoesBackAcrossChunksAfterTheEnd) {
    std::string bytes;
    for (int i = 0; i < 200000; ++i) bytes += static_cast<char>('a' + i % 26);
    const std::string path = "/tmp/qm_seek_" + std::to_string(getpid());
    std::ofstream(path, std::ios::binary) << bytes;

    ByteStream stream;
    FileError err = FileError::NONE;
    ASSERT_TRUE(open_read_stream(path, stream, err));
    std::remove(path.c_str());  // the open file stays readable
    long long n = 0;
    while (stream_getc(stream) >= 0) ++n;
    EXPECT_EQ(n, 200000);
    EXPECT_TRUE(stream_at_end(stream));
    EXPECT_EQ(stream_tell(stream), 200000);

    for (long long at : {0LL, 70000LL, 199999LL, 65536LL, 5LL}) {
        ASSERT_TRUE(stream_seek(stream, at)) << at;
        EXPECT_FALSE(stream_at_end(stream));
        EXPECT_EQ(stream_tell(stream), at);
        EXPECT_EQ(stream_peek(stream), bytes[static_cast<size_t>(at)]) << at;
        EXPECT_EQ(stream_getc(stream), bytes[static_cast<size_t>(at)]) << at;
        EXPECT_EQ(stream_tell(stream), at + 1);
    }
    ASSERT_TRUE(stream_seek(stream, 199999));
    EXPECT_EQ(stream_getc(stream), bytes.back());
    EXPECT_EQ(stream_peek(stream), -1);
    EXPECT_FALSE(stream_at_end(stream)) << "a look past the end is no read past it";
    EXPECT_EQ(stream_getc(stream), -1);
    EXPECT_TRUE(stream_at_end(stream));
    EXPECT_FALSE(stream_seek(stream, -1));
    close_stream(stream);
}

TEST(ByteStreamSeek, InMemoryStreamsMoveWithinTheirBytes) {
    ByteStream stream;
    stream.data = "abc";
    EXPECT_EQ(stream_getc(stream), 'a');
    EXPECT_TRUE(stream_seek(stream, 3));
    EXPECT_EQ(stream_getc(stream), -1);
    EXPECT_TRUE(stream_seek(stream, 1));
    EXPECT_EQ(stream_getc(stream), 'b');
    EXPECT_FALSE(stream_seek(stream, 4)) << "nothing lies beyond the bytes";
    EXPECT_EQ(stream_tell(stream), 2);
}

}  // namespace
