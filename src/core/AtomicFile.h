#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <optional>
#include <variant>

namespace qorvel {

// Why a file operation failed, kept apart so callers can say something useful.
struct FileError {
    enum class Kind { PermissionDenied, DiskFull, LocationUnavailable, Other };
    Kind kind = Kind::Other;
    int code = 0; // errno

    static FileError fromErrno(int code);
    QString describe() const;
};

// Creates `path` and its missing parents with mode 0700. An existing final folder (our own) loses any
// access of group and others but is never widened: a folder the user made read-only stays so. Folders
// that already existed above it are left as they are.
std::optional<FileError> ensurePrivateDirectory(const QString &path);

// What to do about the folder of the file being written.
enum class FolderPolicy {
    CreatePrivate, // our own folder: as ensurePrivateDirectory
    CreateMissing, // a folder shared with others (autostart): missing folders made 0700, existing ones untouched
    MustExist,     // a folder the user chose: never created or changed; missing is an error
};

// Writes `data` to `path` through a temporary file that already has mode 0600, then renames it over
// the target, so readers see either the old or the new file, never a partial one.
std::optional<FileError> writeFileAtomically(const QString &path, const QByteArray &data,
                                             FolderPolicy folder = FolderPolicy::CreatePrivate);

// Moves a file that cannot be used out of the way, beside it, so that it is kept for inspection:
// "<path>.corrupt-<yyyyMMdd-HHmmss of `when` in UTC>", with "-2", "-3"... when that name is taken.
// Returns the new path, or why it could not be moved (the file is then where it was).
std::variant<QString, FileError> setFileAside(const QString &path, const QDateTime &when);

} // namespace qorvel
