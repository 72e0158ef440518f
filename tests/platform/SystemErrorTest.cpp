#include "platform/SystemError.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <clocale>

namespace {

// The texts do not depend on the system's language (a C locale gives English strerror texts).
TEST(SystemError, ExpectedErrorsReadInKoreanUnderAnyLocale) {
    std::setlocale(LC_ALL, "C");
    const std::pair<int, const char*> rows[] = {
        {ENOSPC, "디스크 공간이 부족합니다"}, {EDQUOT, "디스크 공간이 부족합니다"}, {EACCES, "권한이 없습니다"},
        {EPERM, "권한이 없습니다"},           {EROFS, "읽기 전용 디스크입니다"},     {ENOENT, "파일이나 폴더가 없습니다"},
        {EEXIST, "같은 이름이 이미 있습니다"}, {ENOTDIR, "폴더가 아닙니다"},
        // A card whose reader went (FUSE, USB) or a network folder that dropped.
        {ENOTCONN, "디스크가 더 이상 응답하지 않습니다 (분리되었거나 연결이 끊겼을 수 있습니다)"},
    };
    for (const auto& [error, text] : rows) EXPECT_EQ(SystemError::text(error), QString::fromUtf8(text)) << error;
    // One nobody expects still says which it was.
    EXPECT_TRUE(SystemError::text(EDOM).startsWith(QStringLiteral("시스템 오류 %1 (").arg(EDOM)));
}

}  // namespace
