// SPDX-License-Identifier: Apache-2.0
// What the behaviour tests share: the real plug-in, opened once with dlopen,
// a session that calls its entry points one by one on a mean host, and the
// runner for whole documents.
#pragma once

#include "host/DocumentRunner.h"
#include "host/Host.h"
#include "host/MemoryStream.h"
#include "host/ReaderLibrary.h"
#include "host/ShadingCollector.h"
#include "host/TokenDecoder.h"
#include "tests/builders/CompactTokens.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace oa2::readertest {

using Bytes = std::vector<uint8_t>;

// The plug-in under test, built beside the tests.
inline const host::ReaderLibrary &Plugin()
{
    static std::unique_ptr<host::ReaderLibrary> library = [] {
        std::string error;
        auto opened = host::ReaderLibrary::Open(OA2_READER_PATH, error);
        if (!opened)
            ADD_FAILURE() << error;
        return opened;
    }();
    if (!library)
        std::abort();
    return *library;
}

inline const host::ReaderEntryPoints &Entries()
{
    return Plugin().Entries();
}

inline FormatInfo MakeFormat(const char *text)
{
    FormatInfo format;
    std::memset(&format, 0xA5, sizeof format);
    std::strncpy(format.text, text, sizeof format.text - 1);
    format.text[sizeof format.text - 1] = 0;
    return format;
}

struct Fill {
    int32_t result;
    int32_t status;
    int32_t byteCount;
    Bytes bytes; // what the call reported, when it succeeded
};

// One document on its own host, driven call by call.
class ReaderSession {
public:
    // entryPoints: the entry points to call, the plug-in's when null; loader:
    // where the host finds the compound-file library, beside the plug-in
    // when null.
    explicit ReaderSession(Bytes document, const char *formatText = host::kPlainFormatText,
                           const host::ReaderEntryPoints *entryPoints = nullptr,
                           const host::LibraryLoader *loader = nullptr)
        : entries(entryPoints ? *entryPoints : Entries()), host(loader        ? loader
                                                                : entryPoints ? nullptr
                                                                              : &Plugin().Loader()),
          stream(std::move(document)), format(MakeFormat(formatText))
    {
    }
    ~ReaderSession() { Free(); }

    bool Allocate()
    {
        int32_t success = -1;
        context = entries.allocateContext(shadings.CallbackContext(), host::ShadingCollector::Callback(), &success,
                                          host.Services(), nullptr);
        return context && success == 1;
    }

    int32_t Init() { return entries.initDoc(context, &format, nullptr, stream.Stream()); }

    bool Open() { return Allocate() && Init() == 0; }

    Fill FillOnce()
    {
        std::vector<uint8_t> buffer(OA2_MIN_FILL_BUFFER, 0x5A);
        Fill fill{0, -9, -9, {}};
        fill.result = entries.fillBuffer(context, buffer.data(), &fill.byteCount, &fill.status, nullptr);
        if (fill.result == 0 && fill.byteCount >= 0 && fill.byteCount <= OA2_MIN_FILL_BUFFER)
            fill.bytes.assign(buffer.begin(), buffer.begin() + fill.byteCount);
        return fill;
    }

    // Fills until completion or failure; the last call's fill is last.
    std::vector<Fill> FillToEnd(int limit = 100000)
    {
        std::vector<Fill> fills;
        do
            fills.push_back(FillOnce());
        while (fills.back().result == 0 && fills.back().status == OA2_STATUS_MORE && --limit > 0);
        return fills;
    }

    void Free()
    {
        if (context)
            entries.freeContext(context);
        context = nullptr;
    }

    host::ReaderEntryPoints entries;
    host::Host host;
    host::ShadingCollector shadings;
    host::MemoryStream stream;
    FormatInfo format;
    ReaderContext *context = nullptr;
};

inline Bytes Joined(const std::vector<Fill> &fills)
{
    Bytes all;
    for (const Fill &fill : fills)
        all.insert(all.end(), fill.bytes.begin(), fill.bytes.end());
    return all;
}

inline std::vector<host::Token> Decode(const Bytes &bytes)
{
    host::DecodeResult decoded = host::DecodeTokens(bytes.data(), bytes.size());
    EXPECT_FALSE(decoded.error) << host::FormatDecodeError(*decoded.error);
    return decoded.tokens;
}

// All text of the tokens, runs joined.
inline std::u16string TextOf(const std::vector<host::Token> &tokens)
{
    std::u16string text;
    for (const host::Token &token : tokens)
        if (token.opcode == host::Opcode::TextRun)
            text += token.text;
    return text;
}

// Tokens after the four setup tokens, compactly.
inline std::string Compact(const std::vector<host::Token> &tokens)
{
    return testdoc::CompactTokens(tokens, 4);
}

#ifdef OA2_SAMPLES_DIR
// A file of samples/, whole; empty when it cannot be read.
inline Bytes ReadSample(const std::string &name)
{
    const std::string path = std::string(OA2_SAMPLES_DIR) + "/" + name;
    Bytes bytes;
    if (FILE *file = std::fopen(path.c_str(), "rb")) {
        for (int c; (c = std::fgetc(file)) != EOF;)
            bytes.push_back(static_cast<uint8_t>(c));
        std::fclose(file);
    }
    EXPECT_FALSE(bytes.empty()) << path;
    return bytes;
}
#endif

// Runs a whole document through the runner on a mean host.
inline host::RunResult RunWhole(const Bytes &document, host::RunOptions options = {})
{
    host::MemoryStream stream(document);
    return host::RunDocument(Plugin(), stream.Stream(), options);
}

} // namespace oa2::readertest
