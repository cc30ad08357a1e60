#include "core/journal/JournalFormat.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "host/HostServices.h"
#include "support/Crc.h"
#include "support/LittleEndian.h"
#include "support/RecordHash.h"
#include "userfiles/UsersBbs.h"
#include "userfiles/UsersTx.h"

namespace rosterix {

namespace {

// What the fingerprints and proofs of the keyed layouts begin with, so that
// no hash of one kind is ever one of another.
constexpr uint8_t UserDomain = 1;
constexpr uint8_t SealDomain = 2;

}  // namespace

PassKeys passKeys(const JournalIdentity& identity, const DirectoryToken& directory) {
    PassKeys keys;
    keys.key = sipKey(identity.secret);
    std::memcpy(keys.journal, identity.id, sizeof keys.journal);
    std::memcpy(keys.directory, directory, sizeof keys.directory);
    return keys;
}

void packChange(const JournalChange& change, size_t fieldSize, uint8_t* out, JournalLayout layout) {
    const int print = fingerprintBytes(layout);
    putLittle(out, static_cast<uint16_t>(change.record), 2);
    putLittle(out + 2, change.fingerprint, print);
    uint8_t* p = out + 2 + print;
    if (isKeyed(layout)) {
        putLittle(p, change.whole, 4);
        p += 4;
    }
    std::memcpy(p, change.before, fieldSize);
    std::memcpy(p + fieldSize, change.after, fieldSize);
    putLittle(p + 2 * fieldSize, change.check, 4);
}

uint32_t layoutCrc(JournalLayout layout, const void* bytes, size_t length, uint32_t previous) {
    return layout == JournalLayout::Entries || layout == JournalLayout::Rule ? crc32(bytes, length, previous)
                                                                             : crc32c(bytes, length, previous);
}

JournalLayout layoutOf(const JournalPass& pass) { return static_cast<JournalLayout>(pass.layout); }

// A change's checksum in two steps: the pass and the edit's name (in the
// keyed layouts also the journal's id and the directory's token), the same
// for every change of a pass, then the change itself.
uint32_t checksumPrefix(uint32_t pass, const EditKind& edit, JournalLayout layout, const PassKeys* keys) {
    uint8_t bytes[4 + 16 + 16 + 16] = {};
    putLittle(bytes, pass, 4);
    std::memcpy(bytes + 4, edit.fieldName, strnlen(edit.fieldName, 16));
    size_t length = 4 + 16;
    if (isKeyed(layout) && keys != nullptr) {
        std::memcpy(bytes + length, keys->journal, 16);
        std::memcpy(bytes + length + 16, keys->directory, 16);
        length += 32;
    }
    return layoutCrc(layout, bytes, length, 0);
}

uint32_t checksumAfter(uint32_t prefix, size_t fieldSize, const JournalChange& change, JournalLayout layout) {
    uint8_t bytes[18 + 2 * JournalFieldMax];
    const size_t length = journalChangeBytes(fieldSize, layout) - 4;
    packChange(change, fieldSize, bytes, layout == JournalLayout::KeyedEntries ? layout : JournalLayout::Entries);
    return layoutCrc(layout, bytes, length, prefix);
}

JournalRule journalRuleOf(const EditKind& edit, const EditValue& value) {
    // The edit's own change, made on a field of zeros: the value it sets,
    // or the flags it adds or takes away.
    JournalRule rule;
    std::vector<uint8_t> record(edit.fieldOffset + JournalFieldMax, 0);
    EditValue adding = value;
    adding.enable = true;
    (void)changeStoredField(edit, record.data(), adding);
    std::memcpy(rule.operand, record.data() + edit.fieldOffset, edit.fieldSize);
    rule.kind = edit.value != EditValueKind::Flags || value.exact ? 0 : value.enable ? 1 : 2;
    return rule;
}

// The checksum of a stretch in a rule layout: over the pass and the edit
// (`prefix`), the first record, and the stretch after its checksum.
uint32_t stretchChecksum(JournalLayout layout, uint32_t prefix, int16_t firstRecord, const uint8_t* rest,
                         size_t length) {
    uint8_t first[2];
    putLittle(first, static_cast<uint16_t>(firstRecord), 2);
    return layoutCrc(layout, rest, length, layoutCrc(layout, first, sizeof first, prefix));
}

namespace {

// The record, the fingerprint of `print` bytes and, where `whole` is 4, the
// whole record's checksum that begin a change of a stretch; gives where the
// field's bytes follow.
const uint8_t* unpackChangeHead(const uint8_t* p, int print, size_t whole, JournalChange& change) {
    change.record = static_cast<int16_t>(little16(p));
    change.fingerprint = little(p + 2, print);
    const uint8_t* q = p + 2 + print;
    if (whole != 0) change.whole = little32(q);
    return q + whole;
}

// The number at `p` as LEB128 of at most RunDistanceMost bytes, before
// `end`; false where there is none.
bool readDistance(const uint8_t*& p, const uint8_t* end, uint32_t& n) {
    n = 0;
    for (size_t i = 0; i < RunDistanceMost && p < end; ++i) {
        const uint8_t b = *p++;
        n |= static_cast<uint32_t>(b & 0x7F) << (7 * i);
        if ((b & 0x80) == 0) return true;
    }
    return false;
}

// The head of a stretch of a rule layout (at least its length): its
// checksum, counted into `proof`, and the rule; false when the rule is none
// this program writes.
bool readRuleHead(JournalLayout layout, uint32_t prefix, size_t fieldSize, int16_t firstRecord, const uint8_t* bytes,
                  size_t length, StretchProof& proof, JournalRule& rule) {
    const uint32_t check = little32(bytes);
    if (check != stretchChecksum(layout, prefix, firstRecord, bytes + 4, length - 4)) proof.checksHold = false;
    proof.sum += check;
    rule.kind = bytes[4];
    if (rule.kind > 2) return false;
    std::memcpy(rule.operand, bytes + RuleHeadBytes, fieldSize);
    return true;
}

// A stretch of the runs layout: the rule's head, then its runs.
bool unpackRuns(uint32_t prefix, size_t fieldSize, int16_t firstRecord, const uint8_t* bytes, size_t length,
                StretchProof& proof, FunctionRef<void(const JournalChange&)> each) {
    constexpr JournalLayout layout = JournalLayout::KeyedRuns;
    const size_t head = RuleHeadBytes + fieldSize;
    JournalRule rule;
    if (length < head || !readRuleHead(layout, prefix, fieldSize, firstRecord, bytes, length, proof, rule))
        return false;
    const uint8_t* p = bytes + head;
    const uint8_t* const end = bytes + length;
    int32_t next = 0;  // the record after the run before
    bool first = true;
    JournalChange change;
    while (p < end) {
        uint32_t distance = 0;
        if (!readDistance(p, end, distance) || end - p < 2) return false;
        const uint16_t count = little16(p);
        p += 2;
        const uint16_t records = count & RunMostRecords;
        const bool sameBefore = (count & RunSameBefore) != 0;
        const int64_t from = int64_t{next} + distance;
        if (records == 0 || (sameBefore && first) || from + records - 1 > INT16_MAX) return false;
        if (!sameBefore) {
            if (static_cast<size_t>(end - p) < fieldSize) return false;
            std::memcpy(change.before, p, fieldSize);
            applyRule(rule, fieldSize, change.before, change.after);
            p += fieldSize;
        }
        if (static_cast<size_t>(end - p) < size_t{records} * RunRecordBytes) return false;
        for (uint16_t k = 0; k < records; ++k, p += RunRecordBytes) {
            change.record = static_cast<int16_t>(from + k);
            change.fingerprint = little(p, 6);
            change.whole = little32(p + 6);
            each(change);
        }
        next = static_cast<int32_t>(from + records);
        first = false;
    }
    return true;
}

}  // namespace

bool unpackStretch(const JournalPass& pass, const EditKind& edit, int16_t firstRecord, const uint8_t* bytes,
                   size_t length, StretchProof& proof, FunctionRef<void(const JournalChange&)> each,
                   const PassKeys* keys) {
    const size_t fieldSize = edit.fieldSize;
    if (fieldSize == 0 || fieldSize > JournalFieldMax) return false;
    const JournalLayout layout = layoutOf(pass);
    if (isKeyed(layout) && keys == nullptr) return false;
    const uint32_t prefix = checksumPrefix(pass.id, edit, layout, keys);
    const int print = fingerprintBytes(layout);
    const size_t whole = isKeyed(layout) ? 4 : 0;
    if (keepsEachChange(layout)) {
        const size_t size = journalChangeBytes(fieldSize, layout);
        if (length % size != 0) return false;
        for (size_t at = 0; at < length; at += size) {
            JournalChange change;
            const uint8_t* q = unpackChangeHead(bytes + at, print, whole, change);
            std::memcpy(change.before, q, fieldSize);
            std::memcpy(change.after, q + fieldSize, fieldSize);
            change.check = little32(q + 2 * fieldSize);
            if (change.check != checksumAfter(prefix, fieldSize, change, layout)) proof.checksHold = false;
            proof.sum += change.check;
            each(change);
        }
        return true;
    }
    if (layout == JournalLayout::KeyedRuns)
        return unpackRuns(prefix, fieldSize, firstRecord, bytes, length, proof, each);
    if (layout != JournalLayout::Rule && layout != JournalLayout::RuleCrc32c && layout != JournalLayout::KeyedRule) {
        return false;
    }
    const size_t head = RuleHeadBytes + fieldSize;
    const size_t size = ruledChangeBytes(layout, fieldSize);
    if (length < head || (length - head) % size != 0) return false;
    JournalRule rule;
    if (!readRuleHead(layout, prefix, fieldSize, firstRecord, bytes, length, proof, rule)) return false;
    for (size_t at = head; at < length; at += size) {
        JournalChange change;
        const uint8_t* q = unpackChangeHead(bytes + at, print, whole, change);
        std::memcpy(change.before, q, fieldSize);
        applyRule(rule, fieldSize, change.before, change.after);
        each(change);
    }
    return true;
}

uint64_t sealProof(const PassKeys& keys, const JournalPass& pass, const JournalSeal& seal) {
    SipHash hash(keys.key);
    hash.addByte(SealDomain).add(keys.journal, 16).add(keys.directory, 16).addLittle(pass.id, 4);
    // Each text with its length, so that no two passes' texts run together alike.
    for (const char* text : {pass.edit, pass.action, pass.value, pass.selection}) {
        const size_t length = std::strlen(text);
        hash.addLittle(length, 2).add(text, length);
    }
    hash.addLittle(pass.undoOf, 4).addByte(pass.layout).addLittle(seal.matched, 4).addLittle(seal.entries, 4);
    return hash.addLittle(seal.sum, 8).value();
}

namespace {

// What the keyed layouts hash of a user of Users.Bbs (the domain, the name
// with its length byte, the sex) in one piece, where the name is of a usual
// length: a copy of a fixed size is a few moves, and the hash then takes
// whole blocks rather than a byte at a time. The room holds the whole
// 8-byte words the message's end reaches. Gives its length, 0 for a name of
// another length.
constexpr size_t UsualName = 48;
constexpr size_t MessageRoom = 56;
static_assert(UsualName + 3 <= MessageRoom && UsersBbsNameOffset + UsualName <= UsersBbsRecordSize);

size_t usualMessage(const uint8_t* recordBytes, uint8_t (&message)[MessageRoom]) {
    const size_t length = usersBbsName(reinterpret_cast<const char*>(recordBytes + UsersBbsNameOffset)).length;
    if (length >= UsualName) return 0;
    message[0] = UserDomain;
    std::memcpy(message + 1, recordBytes + UsersBbsNameOffset, UsualName);
    message[length + 2] = recordBytes[UsersBbsSexOffset];
    return length + 3;
}

}  // namespace

uint64_t userFingerprint(EditFile file, const uint8_t* recordBytes, JournalLayout layout, const SipKey* key) {
    if (isKeyed(layout)) {
        const SipKey k = key != nullptr ? *key : SipKey{};
        uint64_t print = 0;
        uint8_t message[MessageRoom];
        if (file != EditFile::UsersBbs) {
            const UserName name = usersTxName(reinterpret_cast<const char*>(recordBytes + UsersTxNameOffset));
            print = SipHash(k).addByte(UserDomain).add(name.bytes, name.length).value();
        } else if (const size_t length = usualMessage(recordBytes, message); length != 0) {
            print = SipHash::of(k, message, length);
        } else {
            const size_t name = usersBbsName(reinterpret_cast<const char*>(recordBytes + UsersBbsNameOffset)).length;
            print = SipHash(k)
                        .addByte(UserDomain)
                        .add(recordBytes + UsersBbsNameOffset, name + 1)
                        .addByte(recordBytes[UsersBbsSexOffset])
                        .value();
        }
        // The runs layout keeps the low 48 bits.
        return print & fingerprintMask(layout);
    }
    if (file == EditFile::UsersBbs) {
        // The length byte, the name's characters, then the sex byte: copied
        // together where the name is of a usual length (a copy of a fixed
        // size is a few moves), else one after the other.
        const size_t length = usersBbsName(reinterpret_cast<const char*>(recordBytes + UsersBbsNameOffset)).length;
        const uint8_t* name = recordBytes + UsersBbsNameOffset;
        const uint8_t sex = recordBytes[UsersBbsSexOffset];
        if (layout == JournalLayout::RuleCrc32c) return crc32cThen(name, length + 1, sex);
        constexpr size_t Usual = 48;
        if (length < Usual) {
            uint8_t bytes[Usual + 1];
            std::memcpy(bytes, name, Usual);
            bytes[length + 1] = sex;
            return layoutCrc(layout, bytes, length + 2, 0);
        }
        return layoutCrc(layout, &sex, 1, layoutCrc(layout, name, length + 1, 0));
    }
    const UserName name = usersTxName(reinterpret_cast<const char*>(recordBytes + UsersTxNameOffset));
    return layoutCrc(layout, name.bytes, name.length, 0);
}

void userFingerprints(EditFile file, const uint8_t* const records[], size_t count, JournalLayout layout,
                      const SipKey* key, uint64_t out[]) {
    if (!isKeyed(layout) || file != EditFile::UsersBbs) {
        for (size_t i = 0; i < count; ++i) out[i] = userFingerprint(file, records[i], layout, key);
        return;
    }
    // Each message in room of its own; a name of an unusual length on its
    // own.
    const SipKey k = key != nullptr ? *key : SipKey{};
    const uint64_t mask = fingerprintMask(layout);
    for (size_t from = 0; from < count; from += SipHash::SideBySide) {
        const size_t n = std::min(count - from, SipHash::SideBySide);
        uint8_t bytes[SipHash::SideBySide][MessageRoom] = {};
        const uint8_t* inputs[SipHash::SideBySide];
        size_t lengths[SipHash::SideBySide];
        size_t at[SipHash::SideBySide];
        size_t usual = 0;
        for (size_t i = 0; i < n; ++i) {
            const size_t length = usualMessage(records[from + i], bytes[usual]);
            if (length == 0) {
                out[from + i] = userFingerprint(file, records[from + i], layout, key);
                continue;
            }
            inputs[usual] = bytes[usual];
            lengths[usual] = length;
            at[usual++] = from + i;
        }
        uint64_t prints[SipHash::SideBySide];
        SipHash::ofEach(k, inputs, lengths, usual, prints);
        for (size_t i = 0; i < usual; ++i) out[at[i]] = prints[i] & mask;
    }
}

uint32_t wholeRecordHashOf(const uint8_t* recordBytes, size_t size, size_t offset, size_t fieldSize) {
    return recordHash(recordBytes, size, offset, fieldSize);
}

uint32_t wholeRecordHash(const EditKind& edit, const uint8_t* recordBytes) {
    const size_t size = edit.file == EditFile::UsersBbs ? UsersBbsRecordSize : UsersTxRecordSize;
    return wholeRecordHashOf(recordBytes, size, edit.fieldOffset, edit.fieldSize);
}

bool hostFingerprintKey(SipKey& out) {
    Journal* journal = hostJournalProblem() == nullptr ? hostJournal() : nullptr;
    JournalIdentity identity;
    if (journal == nullptr || !journal->identity(identity)) return false;
    out = sipKey(identity.secret);
    return true;
}

}  // namespace rosterix
