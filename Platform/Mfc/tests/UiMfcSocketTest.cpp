// Sockets: connection, data and close reach their objects as calls on the
// thread whose loop watches them.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Mfc/AfxSock.h"
#include "User/testing/Headless.h"

namespace {

// Connects asynchronous sockets over the loopback address and records their callbacks through Saw,
// which also checks that each one arrives on the thread of the message loop. Server accepts a
// connection into its Peer; Client sends one text when connected and another when writable, then
// closes; Peer collects the text and ends the loop when the close arrives. The list and uiThread
// are shared, so each test sets both before its loop starts.
std::vector<std::string> events;
DWORD uiThread = 0;

void Saw(const std::string& what)
{
    EXPECT_EQ(GetCurrentThreadId(), uiThread) << what;
    events.push_back(what);
}

class Peer : public CAsyncSocket {
public:
    std::string received;
    void OnReceive(int error) override
    {
        char buffer[64];
        const int n = Receive(buffer, sizeof buffer);
        // TCP keeps no message borders, so the two texts may come in one piece or in several;
        // appending them makes the result the same. Zero or an error adds nothing.
        if (n > 0) received.append(buffer, static_cast<std::size_t>(n));
        Saw("receive " + std::to_string(error) + " " + received);
    }
    void OnClose(int error) override
    {
        Saw("close " + std::to_string(error));
        Close();
        // The close is the last event of the exchange, so the quit is posted here.
        PostQuitMessage(0);
    }
};

class Server : public CAsyncSocket {
public:
    Peer peer;
    void OnAccept(int error) override
    {
        Saw("accept " + std::to_string(error));
        // The connection is attached to peer, which is a member so that it lives on after this
        // callback.
        EXPECT_TRUE(Accept(peer));
    }
};

class Client : public CAsyncSocket {
public:
    void OnConnect(int error) override
    {
        Saw("connect " + std::to_string(error));
        EXPECT_EQ(Send("hello", 5), 5);
    }
    void OnSend(int) override
    {
        // Writable once after the connection: say goodbye, then go.
        Saw("send");
        EXPECT_EQ(Send(" disc", 5), 5);
        Close();
    }
};

class UiMfcSocket : public Discaro::User::Testing::HeadlessTest { };

TEST_F(UiMfcSocket, ALoopbackPairDeliversItsEventsOnTheUiThread)
{
    uiThread = GetCurrentThreadId();
    events.clear();
    Server server;
    // Port 0 lets the system choose a free port, which GetSockName then reports for the client to
    // use.
    ASSERT_TRUE(server.Create(0, 1, FD_ACCEPT, "127.0.0.1"));
    ASSERT_TRUE(server.Listen());
    CString address;
    UINT port = 0;
    ASSERT_TRUE(server.GetSockName(address, port));
    EXPECT_EQ(address, u"127.0.0.1");
    // An accepted socket inherits the events chosen for its listener, so reading and closing are
    // requested here on behalf of peer.
    server.AsyncSelect(FD_ACCEPT | FD_READ | FD_CLOSE);
    Client client;
    ASSERT_TRUE(client.Create(0, 1, FD_CONNECT | FD_WRITE));
    // The socket does not block, so FALSE with WSAEWOULDBLOCK only means that the attempt is under
    // way; OnConnect tells the outcome.
    EXPECT_FALSE(client.Connect("127.0.0.1", port));
    EXPECT_EQ(CAsyncSocket::GetLastError(), WSAEWOULDBLOCK);
    MSG m;
    {
        Discaro::User::LoopScope scope("socket test loop");
        while (GetMessageW(&m, nullptr, 0, 0)) DispatchMessageW(&m);
    }
    // Only a lower bound is fixed, because the number of receive events depends on how the data
    // arrives.
    ASSERT_GE(events.size(), 4u);
    EXPECT_EQ(events.back(), "close 0");
    EXPECT_EQ(server.peer.received, "hello disc");
    EXPECT_NE(std::find(events.begin(), events.end(), "connect 0"), events.end());
    EXPECT_NE(std::find(events.begin(), events.end(), "accept 0"), events.end());
    EXPECT_NE(std::find(events.begin(), events.end(), "send"), events.end());
}

TEST_F(UiMfcSocket, ARefusedConnectionIsToldThroughOnConnect)
{
    uiThread = GetCurrentThreadId();
    events.clear();
    // A port that was just free and has no listener.
    UINT port = 0;
    {
        // The probe binds but never listens, and its destructor gives the port back at the end of
        // this block.
        CAsyncSocket probe;
        ASSERT_TRUE(probe.Create(0, 1, 0, "127.0.0.1"));
        CString address;
        ASSERT_TRUE(probe.GetSockName(address, port));
    }
    struct Refused : CAsyncSocket {
        void OnConnect(int error) override
        {
            Saw("connect " + std::to_string(error));
            // The failure is the only event to expect, so it must end the loop itself.
            PostQuitMessage(0);
        }
    } client;
    ASSERT_TRUE(client.Create(0, 1, FD_CONNECT));
    EXPECT_FALSE(client.Connect("127.0.0.1", port));
    MSG m;
    while (GetMessageW(&m, nullptr, 0, 0)) DispatchMessageW(&m);
    EXPECT_EQ(events, (std::vector<std::string>{"connect " + std::to_string(WSAECONNREFUSED)}));
}

} // namespace
