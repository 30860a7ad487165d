#pragma once

#include <string>

// The host's proxy, from the settings file. An empty host: the connection
// goes directly to the service.
struct ProxySettings {
  std::string host{};      // trimmed, otherwise as the host wrote it
  int port = 0;            // 1 to 65535 when there is a host
  std::string user{};      // empty: the proxy gets no credentials
  std::string password{};  // sent with the user name, never logged

  bool used() const { return !host.empty(); }
};

// The program-wide values of one run: the command-line parameters, the
// settings in use, the file paths and the outcome of the exchange. The window
// owns the one instance and hands it to every routine by reference.
struct JobState {
  std::string NAVExeParameter1;  // the host's identifier of this job
  std::string NAVExeParameter2;  // operation name
  std::string NAVExeParameter3;  // path of the request file
  std::string NAVExeParameter4;  // identifier that invoice answers hand back

  std::string KuldendoXmlFajlElerese;      // request file, long-name form
  std::string VisszakapottXmlFajlElerese;  // answer file beside the request
  // The same two paths as the file system takes them: the bytes the host
  // gave, in the locale's code page. The two above are what the log, the
  // window and the report show: the same converted to UTF-8.
  std::string requestPath;
  std::string answerPath;

  std::string AdatBazisNevIniben;  // settings key ABNev
  std::string AktualisAdatbazis;   // database file start-up is opening
  std::string NAVOnlineTecnUser;
  std::string NAVOnlineTecnPass;
  std::string NAVOnlineXMLcserekulcs;   // exchange key
  std::string NAVOnlineXMLalairokulcs;  // signing key, for the requests the program writes
  ProxySettings proxy;                  // settings keys CheckBoxHasznaljonProxyt, EditProxy...

  std::string ValaszFunkcioKodjaStr;
  std::string ValaszUzenetStr;
  std::string VisszakapottAzonosito2;
  std::string VisszakuldendoErtek2;
  std::string ValaszErrorCodeStr;

  // The host has received the report and allows the program to close.
  bool KuldesSikeresVolt = false;
};
