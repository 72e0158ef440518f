#include "platform/SystemError.h"

#include <cerrno>
#include <cstring>

namespace SystemError {

QString text(int error) {
    switch (error) {
    case ENOSPC:
    case EDQUOT: return QStringLiteral("디스크 공간이 부족합니다");
    case EACCES:
    case EPERM: return QStringLiteral("권한이 없습니다");
    case EROFS: return QStringLiteral("읽기 전용 디스크입니다");
    case ENOENT: return QStringLiteral("파일이나 폴더가 없습니다");
    case EEXIST: return QStringLiteral("같은 이름이 이미 있습니다");
    case ENOTEMPTY: return QStringLiteral("폴더가 비어 있지 않습니다");
    case ENOTDIR: return QStringLiteral("폴더가 아닙니다");
    case EISDIR: return QStringLiteral("폴더입니다");
    case ENAMETOOLONG: return QStringLiteral("이름이 너무 깁니다");
    case EXDEV: return QStringLiteral("다른 디스크로는 이름만 바꿔 옮길 수 없습니다");
    case EBUSY: return QStringLiteral("사용 중입니다");
    case EIO: return QStringLiteral("입출력 오류입니다 (디스크나 카드를 확인하세요)");
    case ENODEV:
    case ENXIO: return QStringLiteral("장치를 찾을 수 없습니다 (분리되었을 수 있습니다)");
    // A card whose reader went, a network folder that dropped: the disk no longer answers.
    case ENOTCONN:
    case ESTALE: return QStringLiteral("디스크가 더 이상 응답하지 않습니다 (분리되었거나 연결이 끊겼을 수 있습니다)");
    case EMFILE:
    case ENFILE: return QStringLiteral("열린 파일이 너무 많습니다");
    case ELOOP: return QStringLiteral("링크가 너무 많이 이어집니다");
    case EFBIG: return QStringLiteral("파일이 너무 큽니다");
    case EINVAL: return QStringLiteral("쓸 수 없는 이름이나 값입니다");
    case ETIMEDOUT: return QStringLiteral("응답이 없어 시간이 초과되었습니다");
    default: break;
    }
    return QStringLiteral("시스템 오류 %1 (%2)").arg(error).arg(QString::fromLocal8Bit(std::strerror(error)));
}

}  // namespace SystemError
