// A DNP3 read run inside the host: manager, channel and master are created
// for one read and torn down before the caller looks at the reply.
#include <chrono>
#include <exception>
#include <memory>
#include <thread>
#include <vector>

#include <opendnp3/DNP3Manager.h>
#include <opendnp3/master/DefaultMasterApplication.h>

#include "debug.h"
#include "log_adapters.h"
#include "rpc.h"
#include "serial_device.h"
#include "soe_handlers.h"

using namespace opendnp3;

namespace halyard {

namespace {

using clock = RunSignal::clock;

// Pause before a scan that found the channel closed goes out again.
constexpr auto kRescanPause = std::chrono::milliseconds(50);

// A run lasts seconds: a peer that starts listening late is tried again
// within a fraction of a second, not after the stack's growing back-off.
const ChannelRetry kRunRetry(TimeDuration::Milliseconds(100), TimeDuration::Milliseconds(250));

// The master's application: passes the responses' indications to the run.
class RunApplication final : public IMasterApplication {
public:
	// Keeps the run's signal alive for as long as the library holds this application.
	explicit RunApplication(std::shared_ptr<RunSignal> signal) : signal(std::move(signal)) {}
	// Each response's indication bits go to the run's signal as low and high bytes.
	void OnReceiveIIN(const IINField &iin) override { signal->indications(iin.LSB, iin.MSB); }
	UTCTimestamp Now() override
	{
		auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
			std::chrono::system_clock::now().time_since_epoch());
		return UTCTimestamp(static_cast<uint64_t>(ms.count()));
	}

private:
	std::shared_ptr<RunSignal> signal;
};

// One instance is shared by every scan of a run; its completion result feeds the signal that
// scan_until_answered waits on.
class ScanDone final : public ITaskCallback {
public:
	explicit ScanDone(std::shared_ptr<RunSignal> signal) : signal(std::move(signal)) {}
	void OnStart() override {}
	void OnComplete(TaskCompletion result) override { signal->task_done(result); }
	void OnDestroyed() override {}

private:
	std::shared_ptr<RunSignal> signal;
};

const dnp3_master_opts &master_of(const dnp3_client &c)
{
	return c.is_tcp ? c.tcp.master : c.serial.master;
}

MasterStackConfig master_config(const dnp3_master_opts &m)
{
	MasterStackConfig cfg;
	// The response timeout is the client's timeout in seconds, the same value the one-argument
	// entry uses for the run's deadline.
	cfg.master.responseTimeout = TimeDuration::Seconds(static_cast<uint32_t>(m.timeout));
	// The startup integrity poll, unsolicited classes and event-driven scans are all off, so the
	// master sends no automatic reads besides the run's own scan.
	cfg.master.disableUnsolOnStartup = false;
	cfg.master.unsolClassMask = ClassField::None();
	cfg.master.startupIntegrityClassMask = ClassField::None();
	cfg.master.integrityOnEventOverflowIIN = false;
	cfg.master.eventScanOnEventsAvailableClassMask = ClassField::None();
	cfg.link.IsMaster = true;
	cfg.link.LocalAddr = static_cast<uint16_t>(m.local_addr);
	cfg.link.RemoteAddr = static_cast<uint16_t>(m.remote_addr);
	return cfg;
}

std::vector<Header> read_headers(const dnp3_request &r)
{
	// The point type number is sent as the object group; for example MTR_ANALOG 30 reads group 30.
	uint8_t group = static_cast<uint8_t>(r.data_type);
	uint16_t start = static_cast<uint16_t>(r.index);
	uint16_t stop = static_cast<uint16_t>(r.index_count);

	// Both ends within 255 use an 8-bit start-stop range and larger ones a 16-bit range, with
	// variation 0. For example index 10 and index_count 19 read points 10 to 19 with Range8, while
	// index 10 and index_count 300 need Range16.
	if (start <= 255 && stop <= 255)
		return { Header::Range8(group, 0, static_cast<uint8_t>(start), static_cast<uint8_t>(stop)) };
	return { Header::Range16(group, 0, start, stop) };
}

SerialSettings serial_settings(const dnp3_serial_opts &s)
{
	SerialSettings settings;
	// A null device path becomes an empty device name.
	settings.deviceName = s.port ? s.port : "";
	settings.baud = s.baud_rate;
	settings.dataBits = s.data_bits;
	// Stop bits, parity and flow control are stored as the library's own type codes and passed
	// through unchanged.
	settings.stopBits = StopBitsSpec::from_type(static_cast<uint8_t>(s.stop_bits));
	settings.parity = ParitySpec::from_type(static_cast<uint8_t>(s.parity));
	settings.flowType = FlowControlSpec::from_type(static_cast<uint8_t>(s.flow_control));
	settings.asyncOpenDelay = TimeDuration::Milliseconds(s.time_duration);
	return settings;
}

std::shared_ptr<IChannel> add_channel(DNP3Manager &manager, const dnp3_client &c,
				      const std::shared_ptr<RunSignal> &signal)
{
	// The listener traces each state and passes it to the signal, which lets wait_open learn when
	// the channel is open; the lambda holds its own reference to the signal.
	auto listener = SyslogPrintingChannelListener::Create([signal](ChannelState s) {
		debug_trace(TRACE_DEBUG, "rpc_handle_local_request", "%s -> Channel %s",
			    ChannelStateSpec::to_human_string(s));
		signal->channel_state(s);
	});

	// A TCP channel connects to the client's ip and port from any local address; a null ip becomes
	// empty.
	if (c.is_tcp)
		return manager.AddTCPClient("tcpclient", levels::ALL, kRunRetry,
					    { IPEndpoint(c.tcp.ip ? c.tcp.ip : "", static_cast<uint16_t>(c.tcp.port)) },
					    "0.0.0.0", listener);
	return manager.AddSerial("serialclient", levels::ALL, kRunRetry, serial_settings(c.serial), listener);
}

/*
 * A scan sent while the channel is closed fails at once, so each scan waits
 * for the channel to be open, and one that still finds it closed goes out
 * again. The wait ends with the response's final fragment, the end of the
 * scan task, or the deadline.
 */
void scan_until_answered(IMaster &master, const dnp3_request &r, const std::shared_ptr<TestSOEHandler> &handler,
			 const std::shared_ptr<RunSignal> &signal, clock::time_point deadline)
{
	// Built once and reused by every retry of the scan.
	auto headers = read_headers(r);
	auto done = std::make_shared<ScanDone>(signal);

	debug_trace(TRACE_DEBUG, "rpc_handle_local_request", "%s -> Waiting for response...");
	while (signal->wait_open(deadline)) {
		// Clears the previous scan's outcome before the scan is sent, so the wait below judges
		// only this scan.
		signal->rearm();
		master.Scan(headers, handler, TaskConfig::With(done));
		// The run ends at the deadline or once the final fragment has arrived.
		if (!signal->wait_answer(deadline) || signal->final_seen())
			return;
		// Only a scan that failed for lack of communication and received no fragment goes out
		// again; any other result ends the run.
		if (signal->result() != TaskCompletion::FAILURE_NO_COMMS || signal->fragments())
			return;
		// The pause is capped by the deadline so a retry never runs past it.
		signal->pause_until(std::min(deadline, clock::now() + kRescanPause));
	}
}

} // namespace

// Returns 0 only when a master was enabled and its scan ran; a channel, master or enable failure,
// or a library exception, gives -1.
int rpc_handle_local_request(const dnp3_client *client, const dnp3_request *request,
			     const std::shared_ptr<TestSOEHandler> &handler, const std::shared_ptr<RunSignal> &signal,
			     RunSignal::clock::time_point deadline)
{
	const dnp3_master_opts &m = master_of(*client);
	std::unique_ptr<DNP3Manager> manager;
	std::shared_ptr<IChannel> channel;
	std::shared_ptr<IMaster> master;
	int result = -1;

	// The handler gets the signal before any library thread can call it.
	handler->setSignal(signal);
	try {
		unsigned threads = std::thread::hardware_concurrency();

		debug_trace(TRACE_DEBUG, __func__, "%s -> Creating DNP3 manager with %d threads", threads);
		manager = std::make_unique<DNP3Manager>(threads, std::make_shared<logdLogger>());
		// opening some character devices acts on the hardware: terminals only
		if (client->is_tcp || serial_device_is_tty(client->serial.port))
			channel = add_channel(*manager, *client, signal);
		else
			debug_trace(TRACE_ERROR, __func__, "%s -> Not a terminal device: %s",
				    client->serial.port ? client->serial.port : "");
		// The run's handler is passed to each scan; the SOE handler given here belongs to the
		// master itself.
		if (channel)
			master = channel->AddMaster(m.name ? m.name : kDefaultMasterName,
						    std::make_shared<rpcPrintingSOEHandler>(),
						    std::make_shared<RunApplication>(signal), master_config(m));
		if (!channel || !master) {
			debug_trace(TRACE_ERROR, __func__, "%s -> Failed to add %s", channel ? "master" : "channel");
		} else if (!master->Enable()) {
			debug_trace(TRACE_ERROR, __func__, "%s -> Failed to enable master");
		} else {
			debug_trace(TRACE_DEBUG, __func__,
				    "%s -> Creating SOE handler for client: %s, index: %d, count: %d data_type: %d",
				    request->name ? request->name : "-", request->index, request->index_count,
				    request->data_type);
			scan_until_answered(*master, *request, handler, signal, deadline);
			// 0 is returned even when no answer came, since the read still ran.
			master->Disable();
			result = 0;
		}
	} catch (const std::exception &e) {
		debug_trace(TRACE_ERROR, __func__, "%s -> DNP3 library error: %s", e.what());
		result = -1;
	} catch (...) {
		debug_trace(TRACE_ERROR, __func__, "%s -> DNP3 library error");
		result = -1;
	}

	// Teardown on every outcome: afterwards no library thread touches the reply.
	try {
		// The master is shut down before its channel, and the channel statistics are read while
		// the channel still exists.
		if (master)
			master->Shutdown();
		if (channel) {
			debug_trace(TRACE_DEBUG, __func__, "%s -> Channel opened %zu times, failed to open %zu times",
				    channel->GetStatistics().channel.numOpen, channel->GetStatistics().channel.numOpenFail);
			channel->Shutdown();
		}
	} catch (...) {
		debug_trace(TRACE_ERROR, __func__, "%s -> DNP3 library error during shutdown");
	}
	// Objects are released master first and manager last; finish runs only after that, once no
	// library thread can write the reply.
	master.reset();
	channel.reset();
	manager.reset();
	handler->finish();
	return result;
}

int rpc_handle_local_test_request(const dnp3_client *client, const dnp3_request *request, struct blob_buf *reply,
				  const std::shared_ptr<RunSignal> &signal, RunSignal::clock::time_point deadline,
				  size_t reply_limit)
{
	auto handler = std::make_shared<TestSOEHandler>();

	handler->setReply(reply);
	handler->setLimit(reply_limit);
	// -2 needs a run that succeeded whose points went past reply_limit; a failed run gives -1.
	if (rpc_handle_local_request(client, request, handler, signal, deadline) == 0)
		return handler->overflowed() ? -2 : 0;
	debug_trace(TRACE_ERROR, "rpc_handle_local_test_request", "%s -> Failed to handle local request");
	return -1;
}

int rpc_handle_local_test_request(const dnp3_client *client, const dnp3_request *request, struct blob_buf *reply)
{
	// The deadline is now plus the client's timeout, for example 5 s for a timeout of 5; the fresh
	// signal is held by no other code, so nothing can cancel this run.
	auto deadline = clock::now() + std::chrono::seconds(static_cast<uint32_t>(master_of(*client).timeout));
	return rpc_handle_local_test_request(client, request, reply, std::make_shared<RunSignal>(), deadline);
}

} // namespace halyard
