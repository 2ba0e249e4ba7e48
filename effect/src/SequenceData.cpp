#include "effect/SequenceData.h"

#include <cstring>
#include <optional>

#include "ae/SuiteHandler.h"

namespace {

using HandleSuite = ae::ScopedSuite<PF_HandleSuite2>;

constexpr std::uint8_t kFlatMark = 1;

HandleSuite acquireHandles(PF_InData* in_data, PF_OutData* out_data)
{
    return HandleSuite(in_data, kPFHandleSuite, kPFHandleSuiteVersion2, out_data);
}

// The bytes of a handle while it is locked; size and data are 0 and null for a handle without
// memory. Unlocks on scope exit.
class LockedHandle {
public:
    LockedHandle(const PF_HandleSuite2& suite, PF_Handle handle)
        : m_suite(suite), m_handle(handle), m_data(static_cast<std::uint8_t*>(suite.lock_handle(handle))),
          m_size(m_data != nullptr ? suite.get_handle_size(handle) : 0)
    {
    }
    ~LockedHandle() { m_suite.unlock_handle(m_handle); }
    LockedHandle(const LockedHandle&) = delete;
    LockedHandle& operator=(const LockedHandle&) = delete;

    std::uint8_t* data() const { return m_data; }
    A_HandleSize size() const { return m_size; }
    // A live record fits and is marked live.
    bool holdsLiveRecord() const { return m_size >= sizeof(SequenceRecord) && m_data[0] != kFlatMark; }
    bool holdsFlatText() const { return m_size >= 1 && m_data[0] == kFlatMark; }

    SequenceRecord record() const
    {
        SequenceRecord r;
        std::memcpy(&r, m_data, sizeof r);
        return r;
    }
    void setRecord(const SequenceRecord& r) { std::memcpy(m_data, &r, sizeof r); }

private:
    const PF_HandleSuite2& m_suite;
    PF_Handle m_handle;
    std::uint8_t* m_data;
    A_HandleSize m_size;
};

char* copyText(const char* text, std::size_t length)
{
    char* copy = new char[length + 1];
    std::memcpy(copy, text, length);
    copy[length] = '\0';
    return copy;
}

// Writes the flat form of the instance data in `live` into a new handle, stored in
// out_data->sequence_data. With `consume`, the live text and handle are freed. A handle that is
// already flat stays as it is (flatten) or is copied (flat copy).
PF_Err writeFlat(PF_InData* in_data, PF_OutData* out_data, bool consume)
{
    if (in_data->sequence_data == nullptr) {
        return PF_Err_INTERNAL_STRUCT_DAMAGED;
    }
    const HandleSuite handles = acquireHandles(in_data, out_data);
    const PF_HandleSuite2& suite = handles.get();

    const char* text = nullptr;
    std::size_t length = 0;
    std::optional<LockedHandle> live(std::in_place, suite, in_data->sequence_data);
    if (live->holdsLiveRecord()) {
        text = live->record().text;
        length = text != nullptr ? std::strlen(text) : 0;
    } else if (live->holdsFlatText()) {
        if (consume) {
            return PF_Err_NONE;  // already flat
        }
        // Text up to the terminator or the end of the handle, whichever comes first.
        text = reinterpret_cast<const char*>(live->data() + 1);
        length = strnlen(text, live->size() - 1);
    } else {
        return PF_Err_NONE;  // no record
    }

    PF_Handle flat = suite.new_handle(length + 2);
    if (flat == nullptr) {
        return PF_Err_INTERNAL_STRUCT_DAMAGED;
    }
    bool written = false;
    {
        const LockedHandle out(suite, flat);
        if (out.data() != nullptr) {
            out.data()[0] = kFlatMark;
            if (length > 0) {
                std::memcpy(out.data() + 1, text, length);
            }
            out.data()[1 + length] = 0;
            written = true;
        }
    }
    if (!written) {
        suite.dispose_handle(flat);
        return PF_Err_NONE;
    }
    if (consume) {
        delete[] live->record().text;
        live.reset();
        suite.dispose_handle(in_data->sequence_data);
    }
    out_data->sequence_data = flat;
    return PF_Err_NONE;
}

}  // namespace

PF_Err SequenceSetup(PF_InData* in_data, PF_OutData* out_data)
{
    const HandleSuite handles = acquireHandles(in_data, out_data);
    const PF_HandleSuite2& suite = handles.get();
    PF_Handle handle = suite.new_handle(sizeof(SequenceRecord));
    if (handle == nullptr) {
        return PF_Err_OUT_OF_MEMORY;
    }
    bool written = false;
    {
        LockedHandle live(suite, handle);
        if (live.data() != nullptr) {
            std::memset(live.data(), 0, sizeof(SequenceRecord));
            SequenceRecord record{};
            record.text = new char[5]();
            live.setRecord(record);
            written = true;
        }
    }
    if (!written) {
        suite.dispose_handle(handle);  // nothing handed out, nothing kept
        return PF_Err_NONE;
    }
    out_data->sequence_data = handle;
    return PF_Err_NONE;
}

PF_Err SequenceFlatten(PF_InData* in_data, PF_OutData* out_data)
{
    return writeFlat(in_data, out_data, true);
}

PF_Err GetFlattenedSequenceData(PF_InData* in_data, PF_OutData* out_data)
{
    return writeFlat(in_data, out_data, false);
}

PF_Err SequenceResetup(PF_InData* in_data, PF_OutData* out_data)
{
    if (in_data->sequence_data == nullptr) {
        return PF_Err_NONE;
    }
    const HandleSuite handles = acquireHandles(in_data, out_data);
    const PF_HandleSuite2& suite = handles.get();
    const LockedHandle flat(suite, in_data->sequence_data);
    if (flat.size() == 0) {
        return PF_Err_NONE;
    }

    PF_Handle handle = suite.new_handle(sizeof(SequenceRecord));
    if (handle == nullptr) {
        return PF_Err_NONE;
    }
    bool written = false;
    {
        LockedHandle live(suite, handle);
        if (live.data() != nullptr) {
            std::memset(live.data(), 0, sizeof(SequenceRecord));
            // The text runs from byte 1 to its terminator; a damaged handle without one ends at
            // the handle's last byte. Nothing past the handle is read.
            const char* text = reinterpret_cast<const char*>(flat.data() + 1);
            SequenceRecord record{};
            record.text = copyText(text, strnlen(text, flat.size() - 1));
            live.setRecord(record);
            written = true;
        }
    }
    if (!written) {
        suite.dispose_handle(handle);
        return PF_Err_NONE;
    }
    out_data->sequence_data = handle;
    return PF_Err_NONE;
}

PF_Err SequenceSetdown(PF_InData* in_data, PF_OutData* out_data)
{
    if (in_data->sequence_data == nullptr) {
        return PF_Err_NONE;
    }
    const HandleSuite handles = acquireHandles(in_data, out_data);
    const PF_HandleSuite2& suite = handles.get();
    {
        const LockedHandle data(suite, in_data->sequence_data);
        if (data.holdsLiveRecord()) {
            delete[] data.record().text;
        }
    }
    suite.dispose_handle(in_data->sequence_data);
    return PF_Err_NONE;
}
