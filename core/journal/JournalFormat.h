// The journal's format: how a pass's planned changes lie in its stretches
// (the layouts), their checksums, the seal's keyed proof, and the
// fingerprints by which undo knows a user and his record. The engine packs
// and unpacks through it; the journal's store keeps the bytes it gives.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "core/edits/EditTable.h"
#include "host/Journal.h"
#include "support/FunctionRef.h"
#include "support/SipHash.h"

namespace rosterix {

// One planned change as the journal keeps it: the record, a fingerprint of
// its user, in the keyed layouts a hash of the whole record as the pass
// left it, the field's bytes before and after, as stored in the file, and
// the entry's checksum (in the entries layouts; 0 in the rule layouts).
constexpr size_t JournalFieldMax = 4;
struct JournalChange {
    int16_t record = 0;
    uint64_t fingerprint = 0;  // 32 bits wide in layouts 1 to 3, 48 in layout 6
    uint32_t whole = 0;        // layouts 4 and 5
    uint8_t before[JournalFieldMax] = {};
    uint8_t after[JournalFieldMax] = {};
    uint32_t check = 0;
};

// How the changes of a pass lie in its stretches (JournalPass::layout); all
// numbers little-endian.
//
// Entries (1): each change is its record (2 bytes), fingerprint (4), the
// field before and after, and its own checksum (4): a CRC-32 over the pass,
// the edit's name and the rest of the change. The seal sums the changes'
// checksums. Undo passes of before the keyed layouts, and every pass of
// journals before the rule layout.
//
// Rule (2), for an edit's pass, whose changes all follow one rule: a
// checksum (4), the rule (1: 0 sets the field to the operand, 1 adds the
// operand's flags to it, 2 takes them away), the operand (the field's
// size), then each change as its record (2), fingerprint (4) and the field
// before; the field after follows from the rule. The checksum is a CRC-32
// over the pass, the edit's name, the stretch's first record and
// everything after the checksum. The seal sums the stretches' checksums.
//
// RuleCrc32c (3), as Rule but with every CRC a CRC-32C (support/String.h).
//
// KeyedRule (4), an edit's pass of today: as RuleCrc32c, but each change is
// its record (2), the keyed fingerprint of its user (8), the hash of its
// whole record as the pass left it (4) and the field before; the checksums'
// CRC-32C begins with the journal's id and the directory's token as well as
// the pass and the edit; and the seal carries a keyed proof (sealProof).
//
// KeyedEntries (5), an undo's pass of today: each change is its record (2),
// keyed fingerprint (8), whole-record hash (4), the field before and after
// and its checksum (4), a CRC-32C begun as in KeyedRule; the seal as there.
//
// KeyedRuns (6), an edit's pass of today: as KeyedRule (the checksum, the
// rule and its operand, the checksum's CRC-32C and the keyed seal), but the
// changes go in runs of neighbouring records. A run is the distance to its
// first record (a LEB128 number of at most three bytes: from record 0 for
// the stretch's first run, else from the record after the run before), its
// count (2: the number of its records, 1 to 32767, with the top bit set
// where its records held the same field before as the run before's), the
// field before unless that bit says so, then for each record the keyed
// fingerprint of its user (6) and the hash of its whole record as the pass
// left it (4). A pass over every user takes 10 bytes a record and a few a
// run, where KeyedRule takes 16.
//
// The fingerprint is the low 48 bits of the keyed SipHash that KeyedRule
// keeps 64 bits of. Its width only has to make chance matches rare: a
// match cannot be made on purpose, since nobody who lacks the journal's
// secret can tell what any name's fingerprint is, nor choose a name that
// matches another's (SipHash is a pseudo-random function of its key; no
// fingerprint, seal or checksum the journal shows or keeps tells the key).
// What a chance match of two users' fingerprints costs: where both are in
// the file, undo tells them apart by the whole record's hash, and where
// neither record is still as the pass left it, it leaves them rather than
// guess; only where the pass's own user is gone from the file (deleted or
// renamed) and another user whose fingerprint matches his holds the pass's
// new value would undo take that user for him. For a user file of 32767
// users that is one chance in 2^48 / 32767, about 1 in 8.6 thousand
// million, for each user who went since his pass (32 bits would make it 1
// in 131000: too near for undo's promise), against a deleted user's reused record that
// a new user of the same name and sex holds (the one case every layout
// takes for him). The whole record's hash stays 32 bits wide: it is what
// undo knows an unchanged record by.
enum class JournalLayout : uint8_t {
    Entries = 1,
    Rule = 2,
    RuleCrc32c = 3,
    KeyedRule = 4,
    KeyedEntries = 5,
    KeyedRuns = 6
};
constexpr JournalLayout EditLayout = JournalLayout::KeyedRuns;
constexpr JournalLayout UndoLayout = JournalLayout::KeyedEntries;
JournalLayout layoutOf(const JournalPass& pass);
constexpr bool isKeyed(JournalLayout layout) {
    return layout == JournalLayout::KeyedRule || layout == JournalLayout::KeyedEntries ||
           layout == JournalLayout::KeyedRuns;
}
constexpr bool keepsEachChange(JournalLayout layout) {
    return layout == JournalLayout::Entries || layout == JournalLayout::KeyedEntries;
}

// What binds a pass of the keyed layouts to its journal and its directory:
// the journal's secret as the key of fingerprints and proofs, its id and
// the directory's token.
struct PassKeys {
    SipKey key;
    uint8_t journal[16] = {};
    DirectoryToken directory = {};
};
PassKeys passKeys(const JournalIdentity& identity, const DirectoryToken& directory);

// The CRC of a layout: CRC-32 for layouts 1 and 2, CRC-32C for the others.
uint32_t layoutCrc(JournalLayout layout, const void* bytes, size_t length, uint32_t previous);

constexpr size_t journalChangeBytes(size_t fieldSize, JournalLayout layout = JournalLayout::Entries) {
    return layout == JournalLayout::KeyedEntries ? 18 + 2 * fieldSize : 10 + 2 * fieldSize;
}
void packChange(const JournalChange& change, size_t fieldSize, uint8_t* out,
                JournalLayout layout = JournalLayout::Entries);

// The one rule of an edit's changes, as the rule layout keeps it.
struct JournalRule {
    uint8_t kind = 0;  // 0 set, 1 add flags, 2 take flags away
    uint8_t operand[JournalFieldMax] = {};
};
JournalRule journalRuleOf(const EditKind& edit, const EditValue& value);

// What the stretches read so far prove of their pass: whether every
// checksum held, and the sum the seal must match.
struct StretchProof {
    bool checksHold = true;
    uint64_t sum = 0;
};

// The changes of one stored stretch of `pass` (of `edit`), beginning at
// `firstRecord`, each to `each`, with its checksums checked into `proof`;
// false when the bytes are no whole stretch of the pass's layout. The keyed
// layouts need `keys`.
bool unpackStretch(const JournalPass& pass, const EditKind& edit, int16_t firstRecord, const uint8_t* bytes,
                   size_t length, StretchProof& proof, FunctionRef<void(const JournalChange&)> each,
                   const PassKeys* keys = nullptr);

// The keyed proof of a pass's seal: a SipHash over the journal's id, the
// directory's token, the pass's id, edit, action, value, selection, the pass
// it undoes, its layout, the matched count and the seal's entries and sum.
uint64_t sealProof(const PassKeys& keys, const JournalPass& pass, const JournalSeal& seal);

// The fingerprint of the user whose record `recordBytes` (in the file's own
// byte order) holds, as the passes of `layout` keep it: of what the host
// keeps for every user and never changes on a call. Users.Bbs: the name
// with its length byte, and the sex; UsersTx.Bbs: the name (its records
// hold no sex). Layouts 1 to 3 take the layout's CRC of it; the keyed
// layouts a SipHash under `key`, so that no name can be chosen to match
// another user's.
uint64_t userFingerprint(EditFile file, const uint8_t* recordBytes, JournalLayout layout, const SipKey* key = nullptr);
// The fingerprints of `count` records, each as userFingerprint gives it: of
// several users of Users.Bbs at once in the keyed layouts.
void userFingerprints(EditFile file, const uint8_t* const records[], size_t count, JournalLayout layout,
                      const SipKey* key, uint64_t out[]);

// The hash of a whole record of the edit's file but the edit's field: a
// record that still hashes so holds every byte the pass left in it. It is
// the record hash (support/RecordHash.h) of the record with the field's
// bytes as zeros; wholeRecordHashOf gives it for a record of `size` bytes
// and the field at `offset`.
uint32_t wholeRecordHash(const EditKind& edit, const uint8_t* recordBytes);
uint32_t wholeRecordHashOf(const uint8_t* recordBytes, size_t size, size_t offset, size_t fieldSize);

// The keys of the host's journal for this run's directory, for a selection's
// scan that keeps fingerprints before its pass begins; false without a
// journal that can tell them.
bool hostFingerprintKey(SipKey& out);

// The pieces the pass's tracker packs its stretches with.

// The bytes of a fingerprint in a layout.
constexpr size_t fingerprintBytes(JournalLayout layout) {
    if (layout == JournalLayout::KeyedRuns) return 6;
    return isKeyed(layout) ? 8 : 4;
}

// The bits of a fingerprint that a pass of `layout` keeps.
constexpr uint64_t fingerprintMask(JournalLayout layout) {
    return fingerprintBytes(layout) >= 8 ? ~uint64_t{0} : (uint64_t{1} << (8 * fingerprintBytes(layout))) - 1;
}

// Whether passes of two layouts know a user by the same fingerprint, as far
// as both keep it: the keyed layouts all keep bits of one SipHash.
constexpr bool fingerprintsAgree(JournalLayout a, JournalLayout b) { return a == b || (isKeyed(a) && isKeyed(b)); }
constexpr uint64_t sharedFingerprintMask(JournalLayout a, JournalLayout b) {
    return fingerprintMask(a) & fingerprintMask(b);
}

// The runs layout: a run's count of records, and the bit of the count that
// says its field before is the run before's; the most bytes of a distance.
constexpr uint16_t RunSameBefore = 0x8000;
constexpr uint16_t RunMostRecords = 0x7FFF;
constexpr size_t RunDistanceMost = 3;
// The bytes of a record of a run: its fingerprint and whole-record hash.
constexpr size_t RunRecordBytes = 10;
// The bytes a LEB128 number takes.
constexpr size_t leb128Bytes(uint32_t n) { return n < 0x80 ? 1 : n < 0x4000 ? 2 : n < 0x200000 ? 3 : 5; }
inline uint8_t* putLeb128(uint8_t* out, uint32_t n) {
    while (n >= 0x80) {
        *out++ = static_cast<uint8_t>(n | 0x80);
        n >>= 7;
    }
    *out++ = static_cast<uint8_t>(n);
    return out;
}

// A stretch of a rule layout begins with its checksum and the rule's kind,
// then the operand.
constexpr size_t RuleHeadBytes = 5;

// The bytes of one change in a rule layout: record, fingerprint, in the
// keyed one the whole-record hash, and the field before.
constexpr size_t ruledChangeBytes(JournalLayout layout, size_t fieldSize) {
    return 2 + fingerprintBytes(layout) + (isKeyed(layout) ? 4 : 0) + fieldSize;
}

// A change's checksum in two steps: the pass and the edit's name (in the
// keyed layouts also the journal's id and the directory's token), the same
// for every change of a pass, then the change itself.
uint32_t checksumPrefix(uint32_t pass, const EditKind& edit, JournalLayout layout, const PassKeys* keys);
uint32_t checksumAfter(uint32_t prefix, size_t fieldSize, const JournalChange& change, JournalLayout layout);

// The checksum of a stretch in a rule layout: over the pass and the edit
// (`prefix`), the first record, and the stretch after its checksum.
uint32_t stretchChecksum(JournalLayout layout, uint32_t prefix, int16_t firstRecord, const uint8_t* rest,
                         size_t length);

// The field after a change of the rule, from the field before; inlined
// where it is called for every record.
[[gnu::always_inline]] inline void applyRule(const JournalRule& rule, size_t fieldSize, const uint8_t* before,
                                             uint8_t* after) {
    if (rule.kind == 0) {
        copyStoredField(after, rule.operand, fieldSize);
        return;
    }
    // Every field is 2 or 4 bytes long: each is one word here.
    auto apply = [&](auto word) {
        decltype(word) b, o;
        std::memcpy(&b, before, sizeof b);
        std::memcpy(&o, rule.operand, sizeof o);
        const auto a = static_cast<decltype(word)>(rule.kind == 1 ? b | o : b & ~o);
        std::memcpy(after, &a, sizeof a);
    };
    if (fieldSize == 2) {
        apply(uint16_t{});
    } else if (fieldSize == 4) {
        apply(uint32_t{});
    } else {
        for (size_t i = 0; i < fieldSize && i < JournalFieldMax; ++i) {
            after[i] =
                static_cast<uint8_t>(rule.kind == 1 ? before[i] | rule.operand[i] : before[i] & ~rule.operand[i]);
        }
    }
}

}  // namespace rosterix
