// The failures of a call to NAV's web services. Callers show the message as it stands; CheckLogin tells a
// rejected login (HTTP 401) from every other failure by the status code.
#pragma once

#include <stdexcept>
#include <string>

// Base of every failure raised by the NAV connector.
class TNAVError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// NAV answered with an HTTP error status (and no SOAP fault).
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
