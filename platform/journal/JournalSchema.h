// The journal's schema, version 5 (PRAGMA user_version), and the upgrades
// that bring a journal of an earlier version up to it. The text of each
// upgrade is the one every journal of that version was brought up with:
// it stays as it is.
//
// Schema 5 (PRAGMA user_version):
//   journal(one, id, secret)                      the journal's identity: its
//                                                 random id and secret, one row
//   directories(id, device, inode, birth, path,   a user-file directory: its
//               token, marked, by_path)           birth time in nanoseconds,
//                                                 or NULL where the file
//                                                 system gives none; token:
//                                                 random, made with the row;
//                                                 marked: the directory
//                                                 carries the token in its
//                                                 attribute (AttributeName),
//                                                 which then alone tells it;
//                                                 by_path: told by its path
//   passes(id, directory, started, edit, action, value, selection, undo_of,
//          state, matched, planned, changed, not_written, restored,
//          left_count, entries, seal, bytes,      state: running, done,
//          layout, proof, pid, pid_start, boot,   partly undone, undone;
//          ended)
//                                                 entries and seal as the
//                                                 module sealed the plan
//                                                 (NULL for a pass of
//                                                 schema 1); bytes: the
//                                                 length of its entries;
//                                                 layout: the module's, of
//                                                 its entries (1 for the
//                                                 passes of schema 1 and 2);
//                                                 proof: the module's keyed
//                                                 hash of the seal (NULL
//                                                 before schema 5); pid,
//                                                 pid_start, boot: the
//                                                 process that runs it;
//                                                 ended: 1 once it got to
//                                                 its end (its counts are
//                                                 true), also when undone
//   entries(stretch, pass, first_record, data)    a pass's planned changes
//                                                 of one stretch of records;
//                                                 stretch, the row's key, is
//                                                 pass * 65536 + first_record,
//                                                 so that a pass's stretches
//                                                 lie together in record
//                                                 order without an index
#pragma once

#include <string>

#include "platform/journal/SqliteConnection.h"
#include "support/FunctionRef.h"

namespace rosterix {

inline constexpr int SchemaVersion = 5;
inline constexpr const char* SetSchemaVersion = "PRAGMA user_version = 5";

// The schema a new journal is made with (its version set).
extern const char* const Schema;

// The version of the journal's schema, -1 when it cannot be read.
int schemaVersion(SqliteConnection& db);

// The journal's mode ("wal" for a log), empty when it cannot be read.
std::string journalMode(SqliteConnection& db);

// Brings a journal of schema `version` (1 to 4) up to this one, in the
// transaction the caller holds; `keepIdentity` stores the journal's identity
// once its table is there. False when a step fails: the caller rolls back.
bool upgradeSchema(SqliteConnection& db, int version, FunctionRef<bool()> keepIdentity);

}  // namespace rosterix
