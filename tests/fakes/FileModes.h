#pragma once

namespace qorvel::test {

// Makes the calling thread subject to file modes even when it runs as root, by dropping the
// capabilities that override them, so that an unreadable file or a read-only folder means to a test
// what it means to a user. True when modes now apply.
bool honourFileModes();

} // namespace qorvel::test
