#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace qorvel {

// Why a file operation failed, kept apart so callers can say something useful.
struct FileError {
    enum class Kind { PermissionDenied, DiskFull, LocationUnavailable, Other };
    Kind kind = Kind::Other;
    int code = 0; // errno

    static FileError fromErrno(int code);
    QString describe() const;
};

// Creates `path` and its missing parents with mode 0700; an existing final folder is narrowed to 0700.
std::optional<FileError> ensurePrivateDirectory(const QString &path);

// What to do about the folder of the file being written.
enum class FolderPolicy {
    CreatePrivate, // our own files: create missing folders with 0700, narrow the final one to 0700
    MustExist,     // a folder the user chose: never created or changed; missing is an error
};

// Writes `data` to `path` through a temporary file that already has mode 0600, then renames it over
// the target, so readers see either the old or the new file, never a partial one.
std::optional<FileError> writeFileAtomically(const QString &path, const QByteArray &data,
                                             FolderPolicy folder = FolderPolicy::CreatePrivate);

} // namespace qorvel
