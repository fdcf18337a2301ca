#pragma once
// Sockets whose events arrive as calls on the thread that made them,
// through that thread's message loop (the loop watches the descriptors).
#include "Mfc/Afx.h"

#define FD_READ 0x01
#define FD_WRITE 0x02
#define FD_OOB 0x04
#define FD_ACCEPT 0x08
#define FD_CONNECT 0x10
#define FD_CLOSE 0x20
#define INVALID_SOCKET (-1)
#define SOCKET_ERROR (-1)
#define WSAEWOULDBLOCK 10035
#define WSAEINVAL 10022
#define WSAECONNREFUSED 10061
#define WSAENOTCONN 10057
#define WSAECONNRESET 10054
#define WSAEADDRINUSE 10048

class AFX_API CAsyncSocket : public CObject {
    DECLARE_DYNAMIC(CAsyncSocket)
public:
    CAsyncSocket() = default;
    ~CAsyncSocket() override;
    CAsyncSocket(const CAsyncSocket&) = delete;
    CAsyncSocket& operator=(const CAsyncSocket&) = delete;
    int m_hSocket = INVALID_SOCKET;

    // A non-blocking IPv4 socket bound to the port (0: any) and address
    // (null: every interface), watching `events`.
    BOOL Create(UINT port = 0, int type = 1 /* SOCK_STREAM */,
                long events = FD_READ | FD_WRITE | FD_OOB | FD_ACCEPT | FD_CONNECT | FD_CLOSE,
                const char* address = nullptr);
    BOOL AsyncSelect(long events = FD_READ | FD_WRITE | FD_OOB | FD_ACCEPT | FD_CONNECT | FD_CLOSE);
    BOOL Listen(int backlog = 5);
    BOOL Accept(CAsyncSocket& peer);
    // FALSE with WSAEWOULDBLOCK while the connection is being made;
    // OnConnect tells how it ended.
    BOOL Connect(const char* address, UINT port);
    int Send(const void* data, int length, int flags = 0);
    int Receive(void* data, int length, int flags = 0);
    BOOL GetSockName(CString& address, UINT& port) const;
    virtual void Close();
    // The Winsock error code of this thread's last failed call.
    static int GetLastError();

    virtual void OnReceive(int) { }
    virtual void OnSend(int) { }
    virtual void OnOutOfBandData(int) { }
    virtual void OnAccept(int) { }
    virtual void OnConnect(int) { }
    virtual void OnClose(int) { }

    // The loop's report for a descriptor (wParam) with poll results (lParam).
    static void DispatchNotification(WPARAM descriptor, LPARAM revents);

private:
    BOOL Attach(int descriptor, long events);
    void Arm();
    long m_events = 0;
    long m_selected = 0; // as AsyncSelect asked; m_events drops FD_WRITE once told
    bool m_connecting = false;
    bool m_listening = false;
};
