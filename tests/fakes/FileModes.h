#pragma once

namespace qorvel::test {

// Makes the calling thread subject to file modes even when it runs as root, by dropping the
// capabilities that override them, so that an unreadable file or a read-only folder means to a test
// what it means to a user. True when modes now apply.
bool honourFileModes();
// The same for every program this process starts from now on (they run as root too); it cannot be
// undone for this process. True when modes apply to them.
bool honourFileModesInStartedPrograms();

} // namespace qorvel::test
