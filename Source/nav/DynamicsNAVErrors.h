// The failures of a call to NAV's web services. Callers show the message as it stands; CheckLogin tells a
// rejected login (HTTP 401) from every other failure by the status code.
#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>

// The longest message shown or logged, in characters; NAV's fault texts can be megabytes long.
inline constexpr std::size_t MaxNAVMessageLength = 4096;

// aText cut after aMaxLength characters (UTF-8 code points) with "…" appended; shorter texts unchanged.
std::string ShortenedText(const std::string& aText, std::size_t aMaxLength);

// Base of every failure raised by the NAV connector; its message is cut to MaxNAVMessageLength characters.
class TNAVError : public std::runtime_error {
 public:
  explicit TNAVError(const std::string& aMessage) : std::runtime_error(ShortenedText(aMessage, MaxNAVMessageLength)) {}
};

// NAV answered with an HTTP error status (and no SOAP fault, except with 401: a rejected login whatever the body).
class TNAVHttpError : public TNAVError {
 public:
  TNAVHttpError(int aStatusCode, const std::string& aMessage) : TNAVError(aMessage), fStatusCode(aStatusCode) {}
  int StatusCode() const { return fStatusCode; }
  // The credentials were rejected.
  bool Unauthorized() const { return fStatusCode == 401; }

 private:
  int fStatusCode;
};

// NAV answered with a SOAP fault; the message is the fault's text.
class TNAVSoapFault : public TNAVError {
 public:
  TNAVSoapFault(const std::string& aFaultString, std::string aFaultCode)
      : TNAVError(aFaultString), fFaultCode(std::move(aFaultCode)) {}
  const std::string& FaultCode() const { return fFaultCode; }

 private:
  std::string fFaultCode;
};

// The connection failed: no connection, a time-out, a broken transfer.
class TNAVConnectionError : public TNAVError {
 public:
  TNAVConnectionError(const std::string& aMessage, bool aTimedOut) : TNAVError(aMessage), fTimedOut(aTimedOut) {}
  bool TimedOut() const { return fTimedOut; }

 private:
  bool fTimedOut;
};

// The answer is not what the contract describes: not XML, not a SOAP envelope, the wrong answer element, too large.
class TNAVAnswerError : public TNAVError {
 public:
  using TNAVError::TNAVError;
};
