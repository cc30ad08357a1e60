// The two expiration flags edits of main menu items 2 and 3: the
// expiryFlagsOn and expiryFlagsOff fields of "UsersTx.Bbs".
#pragma once

#include "core/EditTable.h"
#include "core/FlagsEdit.h"
#include "userfiles/UsersTx.h"

namespace rosterix {

// Owns "UsersTx.Bbs" and runs the update pass; a subclass says which field
// changeRecord changes and lists it. The records are selected through
// "Users.Bbs", so the same record numbers are changed here; numbers beyond
// the end of "UsersTx.Bbs" are skipped and never create a record.
class ExpiryFlagsEdit : public FlagsEdit {
public:
    // Names "UsersTx.Bbs" in the host's user-file directory; opens nothing.
    ExpiryFlagsEdit();
    virtual ~ExpiryFlagsEdit();

    void apply(bool enable) override;
    // Adds (enable) or removes `flags` in the subclass's field of the record
    // in memory; true when the field changed. Changes nothing here.
    virtual bool changeRecord(bool enable);

protected:
    UsersTxFile usersTx;
    EditId field = EditExpiryOn;  // which of the two flag fields
};

class ExpiryOnFlagsEdit : public ExpiryFlagsEdit {
public:
    ExpiryOnFlagsEdit() = default;
    ~ExpiryOnFlagsEdit() override = default;

    void list() override;
    bool changeRecord(bool enable) override;
};

class ExpiryOffFlagsEdit : public ExpiryFlagsEdit {
public:
    ExpiryOffFlagsEdit() { field = EditExpiryOff; }
    ~ExpiryOffFlagsEdit() override = default;

    void list() override;
    bool changeRecord(bool enable) override;
};

}  // namespace rosterix
