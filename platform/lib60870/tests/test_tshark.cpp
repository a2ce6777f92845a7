// Independent check of the wire format: the client's exchange with the
// simulator is captured live on loopback and decoded by tshark's
// IEC 60870-5-104 dissector, which must show no malformed frame and the same
// type ids, causes, addresses and values as the client reported.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <sys/stat.h>

#include "cs104_client.hpp"

using namespace testutil;

#include "run_command.h"

namespace {

// Value of attribute attr="..." in a PDML line, empty when absent.
std::string attribute(const std::string& line, const std::string& attr)
{
    size_t b = line.find(" " + attr + "=\"");
    if (b == std::string::npos)
        return "";
    b += attr.size() + 3;
    return line.substr(b, line.find('"', b) - b);
}

// The ASDUs in tshark's PDML, described like describe() does, those sent to
// serverPort first, then those it sent, each in capture order. PDML rather
// than -T fields because one TCP segment may carry several APDUs.
std::vector<std::string> shown_asdus(const std::string& pdml, int serverPort)
{
    std::vector<std::string> sent, received;
    std::map<std::string, std::string> head;
    std::string dstport, ioas, values;
    bool in = false;
    std::istringstream is(pdml);
    for (std::string line; std::getline(is, line);) {
        std::string name = attribute(line, "name"), show = attribute(line, "show");
        if (name == "tcp.dstport") {
            dstport = show;
        } else if (line.find("<proto name=\"iec60870_asdu\"") != std::string::npos) {
            in = true;
            head.clear();
            ioas.clear();
            values.clear();
        } else if (in && line.find("</proto>") != std::string::npos) {
            in = false;
            (dstport == std::to_string(serverPort) ? sent : received)
                .push_back(head["typeid"] + " " + head["causetx"] + " " + head["nega"] + " " + head["oa"] + " " +
                           head["addr"] + " ioa=" + ioas + " v=" + values);
        } else if (in && name.rfind("iec60870_asdu.", 0) == 0) {
            name = name.substr(14);
            if (name == "ioa")
                ioas += (ioas.empty() ? "" : ",") + show;
            else if (name == "float" || name == "scalval" || name == "bcr.count" || name == "vti.v")
                values += (values.empty() ? "" : ",") + show;
            else if (!head.count(name))
                head[name] = show;
        }
    }
    sent.insert(sent.end(), received.begin(), received.end());
    return sent;
}

// One line per ASDU: type, cause, negative, OA, CA, IOAs and the values the
// dissector shows for the types it decodes.
// tshark 4.0 shows types 17-20 and 38-40 without their elements, so only
// their first IOA is compared.
std::string describe(CS101_ASDU a)
{
    TypeID t = CS101_ASDU_getTypeID(a);
    bool opaque = (t >= M_EP_TA_1 && t <= M_PS_NA_1) || (t >= M_EP_TD_1 && t <= M_EP_TF_1);
    std::ostringstream o;
    o << CS101_ASDU_getTypeID(a) << " " << CS101_ASDU_getCOT(a) << " " << CS101_ASDU_isNegative(a) << " "
      << CS101_ASDU_getOA(a) << " " << CS101_ASDU_getCA(a) << " ioa=";
    std::ostringstream values;
    for (int i = 0; i < (opaque ? 1 : CS101_ASDU_getNumberOfElements(a)); i++) {
        InformationObject io = CS101_ASDU_getElement(a, i);
        o << (i ? "," : "") << InformationObject_getObjectAddress(io);
        switch (CS101_ASDU_getTypeID(a)) {
        case M_ME_NC_1: case M_ME_TC_1: case M_ME_TF_1:
            values << (i ? "," : "") << MeasuredValueShort_getValue((MeasuredValueShort)io);
            break;
        case M_ME_NB_1: case M_ME_TB_1: case M_ME_TE_1:
            values << (i ? "," : "") << MeasuredValueScaled_getValue((MeasuredValueScaled)io);
            break;
        case M_IT_NA_1: case M_IT_TA_1: case M_IT_TB_1:
            values << (i ? "," : "") << BinaryCounterReading_getValue(IntegratedTotals_getBCR((IntegratedTotals)io));
            break;
        case M_ST_NA_1: case M_ST_TA_1: case M_ST_TB_1:
            values << (i ? "," : "") << StepPositionInformation_getValue((StepPositionInformation)io);
            break;
        default:
            break;
        }
        InformationObject_destroy(io);
    }
    o << " v=" << values.str();
    return o.str();
}

TEST(Tshark, DissectorAgreesWithTheClient)
{
    std::string dumpcap = run_command("command -v dumpcap");
    if (dumpcap.empty() || run_command("command -v tshark").empty())
        FAIL() << "dumpcap and tshark are required (scripts/setup installs them)";
    dumpcap.pop_back();
    std::string dir = std::filesystem::temp_directory_path() / "iec104-tshark-XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(dir.data()));
    struct RemoveDir {
        std::string path;
        ~RemoveDir() { std::filesystem::remove_all(path); }
    } cleanup{dir};
    const std::string pcap = dir + "/exchange.pcap";
    const int port = free_port();
    const std::string decode = "tshark -n -r " + pcap + " -d tcp.port==" + std::to_string(port) + ",iec60870_104 ";

    // dumpcap writes the file header only once the capture is open, so
    // waiting for it means the TCP handshake will be recorded.
    Process cap(dumpcap, {"-q", "-i", "lo", "-f", "tcp port " + std::to_string(port), "-P", "-w", pcap});
    struct stat st;
    if (!wait_for([&] { return stat(pcap.c_str(), &st) == 0 && st.st_size > 0; }))
        FAIL() << "cannot capture on the loopback interface (needs root; dumpcap's error is above)";

    Process sim("iec104-server", {"--listen", "127.0.0.1:" + std::to_string(port)});
    ASSERT_TRUE(wait_listening(port));
    std::vector<std::string> reported;
    {
        Client c("127.0.0.1", port);
        CS104_Connection_getAppLayerParameters(c.con)->originatorAddress = 3;
        ASSERT_TRUE(CS104_Connection_connect(c.con));
        CS104_Connection_sendStartDT(c.con);
        ASSERT_TRUE(wait_for([&] { return c.has_event(CS104_CONNECTION_STARTDT_CON_RECEIVED); }));
        ASSERT_TRUE(CS104_Connection_sendInterrogationCommand(c.con, CS101_COT_ACTIVATION, 1, IEC60870_QOI_STATION));
        ASSERT_TRUE(c.wait_asdu(C_IC_NA_1, CS101_COT_ACTIVATION_TERMINATION));
        ASSERT_TRUE(CS104_Connection_sendReadCommand(c.con, 1, 4242));
        ASSERT_TRUE(c.wait_asdu(C_RD_NA_1, CS101_COT_UNKNOWN_IOA));
        CS104_Connection_sendStopDT(c.con);
        ASSERT_TRUE(wait_for([&] { return c.has_event(CS104_CONNECTION_STOPDT_CON_RECEIVED); }));
        CS104_Connection_close(c.con);

        // Per direction: the client records a sent APDU only after the send
        // returns, possibly after the answer, so interleaving is not compared.
        for (bool sent : {true, false}) {
            for (auto& bytes : c.raw(sent)) {
                if (bytes.size() > 6 && (bytes[2] & 1) == 0) {
                    struct sCS101_AppLayerParameters p = *CS104_Connection_getAppLayerParameters(c.con);
                    CS101_ASDU a = CS101_ASDU_createFromBuffer(&p, bytes.data() + 6, (int)bytes.size() - 6);
                    reported.push_back(describe(a));
                    CS101_ASDU_destroy(a);
                }
            }
        }
    }
    // The server's FIN comes after everything else of interest, so once it is
    // in the file the capture can be stopped without losing frames.
    EXPECT_TRUE(wait_for([&] {
        return !run_command(decode + "-Y 'tcp.srcport==" + std::to_string(port) +
                    " && tcp.flags.fin==1' -T fields -e frame.number 2>/dev/null")
                    .empty();
    }));
    cap.stop();

    EXPECT_NE(run_command(decode + "-Y 'tcp.flags.syn==1 && tcp.flags.ack==0' -T fields -e frame.number 2>/dev/null"), "")
        << "the capture missed the connection set-up";
    EXPECT_EQ(run_command(decode + "-Y _ws.malformed -T fields -e frame.number 2>/dev/null"), "");
    std::vector<std::string> shown = shown_asdus(run_command(decode + "-Y iec60870_asdu -T pdml 2>/dev/null"), port);
    EXPECT_EQ(shown, reported);
    EXPECT_GE(reported.size(), 24u); // act con, 21 types (CP56 forms only), act term, read answer
}

} // namespace
