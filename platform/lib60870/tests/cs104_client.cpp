/*
 * Wraps a CS104 connection whose three library callbacks record every decoded ASDU, every
 * connection event and every raw APDU, all guarded by one mutex. Each ASDU is stored with its
 * points already rendered by capture::format_asdu. Accessors return copies taken under that lock,
 * so tests can read them while the receive thread keeps appending. wait_asdu polls those copies,
 * and clear empties every list at once.
 */
#include "cs104_client.hpp"

#include "capture.hpp"

namespace testutil {

Client::Client(const char* host, int port) : con(CS104_Connection_create(host, port))
{
    // Each handler gets this object as its parameter and casts it back, so the Client has to stay
    // alive while the connection can still call them.
    CS104_Connection_setASDUReceivedHandler(con, on_asdu, this);
    CS104_Connection_setConnectionHandler(con, on_event, this);
    CS104_Connection_setRawMessageHandler(con, on_raw, this);
}

Client::~Client() { CS104_Connection_destroy(con); }

bool Client::on_asdu(void* p, int, CS101_ASDU asdu)
{
    auto* self = static_cast<Client*>(p);
    // The record and its point lines are built before the lock is taken, so the mutex is held only
    // for the push.
    AsduRecord r{CS101_ASDU_getTypeID(asdu), CS101_ASDU_getCOT(asdu), CS101_ASDU_getCA(asdu),
                 CS101_ASDU_getOA(asdu), CS101_ASDU_getNumberOfElements(asdu), CS101_ASDU_isNegative(asdu), {}};
    capture::format_asdu(asdu, r.points);
    std::lock_guard<std::mutex> l(self->mu_);
    self->asdus_.push_back(r);
    return true;
}

void Client::on_event(void* p, CS104_Connection, CS104_ConnectionEvent e)
{
    auto* self = static_cast<Client*>(p);
    std::lock_guard<std::mutex> l(self->mu_);
    self->events_.push_back(e);
}

void Client::on_raw(void* p, uint8_t* msg, int size, bool sent)
{
    auto* self = static_cast<Client*>(p);
    std::lock_guard<std::mutex> l(self->mu_);
    (sent ? self->sent_ : self->received_).emplace_back(msg, msg + size);
    self->exchange_.emplace_back(sent, std::vector<uint8_t>(msg, msg + size));
}

std::vector<std::pair<bool, std::vector<uint8_t>>> Client::exchange()
{
    std::lock_guard<std::mutex> l(mu_);
    return exchange_;
}

std::vector<AsduRecord> Client::asdus()
{
    std::lock_guard<std::mutex> l(mu_);
    return asdus_;
}

std::vector<int> Client::events()
{
    std::lock_guard<std::mutex> l(mu_);
    return events_;
}

std::vector<std::vector<uint8_t>> Client::raw(bool sent)
{
    std::lock_guard<std::mutex> l(mu_);
    return sent ? sent_ : received_;
}

bool Client::has_event(int e)
{
    auto ev = events();
    return std::find(ev.begin(), ev.end(), e) != ev.end();
}

// The predicate rescans a fresh copy on every check, so an ASDU recorded before this call also
// satisfies it; call clear first to wait only for a new one.
bool Client::wait_asdu(int type, int cot, std::chrono::milliseconds d)
{
    return wait_for([&] {
        for (auto& a : asdus())
            if (a.type == type && a.cot == cot)
                return true;
        return false;
    }, d);
}

// Counts rendered point lines, not the ASDU element counts, so ASDUs of types format_asdu does not
// decode add nothing.
size_t Client::point_count()
{
    size_t n = 0;
    for (auto& a : asdus())
        n += a.points.size();
    return n;
}

void Client::clear()
{
    std::lock_guard<std::mutex> l(mu_);
    asdus_.clear();
    events_.clear();
    sent_.clear();
    received_.clear();
    exchange_.clear();
}

} // namespace testutil
