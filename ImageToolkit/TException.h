#pragma once
// The toolkit's error value: a message and a number. The PNG reader and
// writer carry libpng's error message in one from the error callback back
// to the operation that failed.
class __attribute__((visibility("default"))) TException {
public:
    TException(const char* message, int value);
    TException(const TException& other);
    TException& operator=(const TException& other);
    virtual ~TException();

    const char* GetMessage() const { return m_message ? m_message : ""; }
    int GetValue() const { return m_value; }

private:
    char* m_message = nullptr;
    int m_value = 0;
};
