#include "core/AtomicFile.h"

#include <QDir>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qorvel {

FileError FileError::fromErrno(int code)
{
    FileError e;
    e.code = code;
    switch (code) {
    case EACCES:
    case EPERM:
        e.kind = Kind::PermissionDenied;
        break;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
        e.kind = Kind::DiskFull;
        break;
    case ENOENT:
    case ENOTDIR:
    case EROFS:
    case ENODEV:
    case ENXIO:
    case EIO:
        e.kind = Kind::LocationUnavailable;
        break;
    default:
        e.kind = Kind::Other;
    }
    return e;
}

QString FileError::describe() const { return QString::fromLocal8Bit(std::strerror(code)); }

namespace {

// Creates the missing folders of `native` with mode 0700; folders that exist keep their mode.
std::optional<FileError> createMissingFolders(const QByteArray &native)
{
    QByteArray partial;
    const QList<QByteArray> parts = native.split('/');
    for (int i = 0; i < parts.size(); ++i) {
        if (i > 0)
            partial += '/';
        partial += parts[i];
        if (partial.isEmpty() || partial == "/")
            continue;
        if (::mkdir(partial.constData(), 0700) != 0 && errno != EEXIST)
            return FileError::fromErrno(errno);
    }
    struct stat st {};
    if (::stat(native.constData(), &st) != 0)
        return FileError::fromErrno(errno);
    if (!S_ISDIR(st.st_mode))
        return FileError::fromErrno(ENOTDIR);
    return std::nullopt;
}

} // namespace

std::optional<FileError> ensurePrivateDirectory(const QString &path)
{
    const QByteArray native = QFile::encodeName(QDir::cleanPath(path));
    if (native.isEmpty())
        return FileError::fromErrno(ENOENT);
    if (auto err = createMissingFolders(native))
        return err;
    struct stat st {};
    if (::stat(native.constData(), &st) != 0)
        return FileError::fromErrno(errno);
    const mode_t narrowed = st.st_mode & 0700;
    if ((st.st_mode & 07777) != narrowed && ::chmod(native.constData(), narrowed) != 0)
        return FileError::fromErrno(errno);
    return std::nullopt;
}

std::optional<FileError> writeFileAtomically(const QString &path, const QByteArray &data, FolderPolicy folder)
{
    const QFileInfo info(path);
    if (folder == FolderPolicy::CreatePrivate) {
        if (auto err = ensurePrivateDirectory(info.absolutePath()))
            return err;
    } else if (folder == FolderPolicy::CreateMissing) {
        if (auto err = createMissingFolders(QFile::encodeName(QDir::cleanPath(info.absolutePath()))))
            return err;
    } else {
        struct stat st {};
        if (::stat(QFile::encodeName(info.absolutePath()).constData(), &st) != 0)
            return FileError::fromErrno(errno);
        if (!S_ISDIR(st.st_mode))
            return FileError::fromErrno(ENOTDIR);
    }
    const QByteArray target = QFile::encodeName(info.absoluteFilePath());
    QByteArray temp = target + ".tmp-XXXXXX";
    const int fd = ::mkstemp(temp.data()); // mode 0600 from the start
    if (fd < 0)
        return FileError::fromErrno(errno);
    auto fail = [&](int code) {
        ::close(fd);
        ::unlink(temp.constData());
        return FileError::fromErrno(code);
    };
    if (::fchmod(fd, 0600) != 0)
        return fail(errno);
    const char *p = data.constData();
    qsizetype left = data.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, size_t(left));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return fail(errno);
        }
        p += n;
        left -= n;
    }
    if (::fsync(fd) != 0)
        return fail(errno);
    if (::close(fd) != 0) {
        const int code = errno;
        ::unlink(temp.constData());
        return FileError::fromErrno(code);
    }
    if (::rename(temp.constData(), target.constData()) != 0) {
        const int code = errno;
        ::unlink(temp.constData());
        return FileError::fromErrno(code);
    }
    return std::nullopt;
}

std::variant<QString, FileError> setFileAside(const QString &path, const QDateTime &when)
{
    const QString stem = path + QStringLiteral(".corrupt-") + when.toUTC().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    const QByteArray from = QFile::encodeName(path);
    for (int attempt = 1; attempt < 100; ++attempt) {
        const QString candidate = attempt == 1 ? stem : stem + QLatin1Char('-') + QString::number(attempt);
        const QByteArray to = QFile::encodeName(candidate);
        // Never replaces a file set aside before.
        if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0)
            return candidate;
        if (errno == EEXIST)
            continue;
        if (errno != EINVAL && errno != ENOSYS)
            return FileError::fromErrno(errno);
        // A file system without the no-replace flag.
        struct stat st {};
        if (::lstat(to.constData(), &st) == 0)
            continue;
        if (::rename(from.constData(), to.constData()) == 0)
            return candidate;
        return FileError::fromErrno(errno);
    }
    return FileError::fromErrno(EEXIST);
}

} // namespace qorvel
