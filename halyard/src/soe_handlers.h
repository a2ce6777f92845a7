// Handlers of DNP3 responses: the test handler turns points into reply
// entries, the printing handler logs what the master gets outside a scan.
#pragma once

#include <cstddef>
#include <memory>
#include <ostream>

#include <opendnp3/master/ISOEHandler.h>

#include "data_types.h"
#include "run_signal.h"

struct blob_buf;

namespace opendnp3 {

class BaseSOEHandler : public ISOEHandler {
public:
	// The run that waits for this handler's responses; may be left unset.
	void setSignal(std::shared_ptr<halyard::RunSignal> signal) { completion = std::move(signal); }

protected:
	std::shared_ptr<halyard::RunSignal> completion;
};

class TestSOEHandler final : public BaseSOEHandler {
public:
	// Entries go into reply; the caller owns it and reads it after the run.
	void setReply(blob_buf *reply) { reply_buf = reply; }
	// Entries stop once the reply holds this many bytes (0: no limit);
	// overflowed() then tells that the reply is not whole.
	void setLimit(size_t bytes) { limit = bytes; }
	bool overflowed() const { return overflow; }
	// Closes a "data" array that a torn-down run left open.
	void finish();

	void BeginFragment(const ResponseInfo &info) override;
	void EndFragment(const ResponseInfo &info) override;
	void Process(const HeaderInfo &info, const ICollection<Indexed<Binary>> &values) override;
	void Process(const HeaderInfo &info, const ICollection<Indexed<DoubleBitBinary>> &values) override;
	void Process(const HeaderInfo &info, const ICollection<Indexed<Analog>> &values) override;
	void Process(const HeaderInfo &info, const ICollection<Indexed<Counter>> &values) override;
	void Process(const HeaderInfo &info, const ICollection<Indexed<FrozenCounter>> &values) override;
	void Process(const HeaderInfo &info, const ICollection<Indexed<BinaryOutputStatus>> &values) override;
	void Process(const HeaderInfo &info, const ICollection<Indexed<AnalogOutputStatus>> &values) override;
	void Process(const HeaderInfo &info, const ICollection<Indexed<OctetString>> &values) override;
	void Process(const HeaderInfo &info, const ICollection<Indexed<TimeAndInterval>> &values) override;
	void Process(const HeaderInfo &info, const ICollection<Indexed<BinaryCommandEvent>> &values) override;
	void Process(const HeaderInfo &info, const ICollection<Indexed<AnalogCommandEvent>> &values) override;
	void Process(const HeaderInfo &info, const ICollection<DNPTime> &values) override;

	static bool is_valid_response(mtr_data type, Flags flags, const void *value);
	void append_rep(const HeaderInfo &header, mtr_data type, DNPTime time, Flags flags, const void *value,
			unsigned int index);

private:
	size_t reply_size() const;

	void *data_nest = nullptr;
	blob_buf *reply_buf = nullptr;
	size_t limit = 0;
	bool overflow = false;
};

class rpcPrintingSOEHandler final : public ISOEHandler {
public:
	void BeginFragment(const ResponseInfo &info) override;
	void EndFragment(const ResponseInfo &info) override;
	void Process(const HeaderInfo &info, const ICollection<Indexed<Binary>> &values) override;
	void Process(const HeaderInfo &info, const ICollection<Indexed<DoubleBitBinary>> &values) override;
	void Process(const HeaderInfo &info, const ICollection<Indexed<Analog>> &values) override;
	void Process(const HeaderInfo &info, const ICollection<Indexed<Counter>> &values) override;
	void Process(const HeaderInfo &info, const ICollection<Indexed<FrozenCounter>> &values) override;
	void Process(const HeaderInfo &info, const ICollection<Indexed<BinaryOutputStatus>> &values) override;
	void Process(const HeaderInfo &info, const ICollection<Indexed<AnalogOutputStatus>> &values) override;
	void Process(const HeaderInfo &info, const ICollection<Indexed<OctetString>> &values) override;
	void Process(const HeaderInfo &info, const ICollection<Indexed<TimeAndInterval>> &values) override;
	void Process(const HeaderInfo &info, const ICollection<Indexed<BinaryCommandEvent>> &values) override;
	void Process(const HeaderInfo &info, const ICollection<Indexed<AnalogCommandEvent>> &values) override;
	void Process(const HeaderInfo &info, const ICollection<DNPTime> &values) override;
};

std::ostream &operator<<(std::ostream &os, const ResponseInfo &info);

} // namespace opendnp3
