/*
 * Implements the prepare sub-command. DescribePrepare gives a QCommandLineParser the folder
 * argument and the --company and --invoices options. RunPrepare parses with it, checks the values,
 * passes the folder and options to PrepareProgramFolder and prints one "operation version path"
 * line per request file written. The exit status is 2 for wrong usage, 1 when preparation throws
 * and 0 otherwise.
 */
#include "Prepare.h"

#include <QCommandLineParser>
#include <iostream>

#include "DemoAccount.h"
#include "TobrinErp/FolderPreparation.h"

void DescribePrepare(QCommandLineParser& parser) {
  parser.setApplicationDescription(
      "Writes a program folder the way the host leaves it: the settings file Tobrin.zip\n"
      "(with the demo account that navmock accepts), the settings database Tobdef32.dll,\n"
      "the company's local database and request files for every operation and API\n"
      "version under requests/ (manageAnnulment, queryTransactionList,\n"
      "queryInvoiceDigest and queryInvoiceChainDigest in versions 2.0 and 3.0 only).");
  parser.addHelpOption();
  parser.addPositionalArgument("DIR", "The program folder to write (created when missing).",
                               "prepare DIR");
  parser.addOptions({
      {"company", "The company database name (settings key ABNev).", "NAME",
       demo::kCompanyDatabase},
      {"invoices", "Invoices per manageInvoice request (default 1).", "N", "1"},
  });
}

int RunPrepare(const QStringList& arguments) {
  QCommandLineParser parser;
  DescribePrepare(parser);
  parser.process(arguments);
  if (parser.positionalArguments().size() != 1) {
    std::cerr << "TobrinErp prepare: give exactly one folder\n";
    return 2;
  }
  bool numeric = false;
  // toInt leaves numeric false for text such as "two" or an empty value; zero and negatives do
  // parse but are refused below, so a request always carries at least one invoice.
  int invoiceCount = parser.value("invoices").toInt(&numeric);
  if (!numeric || invoiceCount < 1) {
    std::cerr << "TobrinErp prepare: --invoices takes a number of at least 1\n";
    return 2;
  }
  try {
    // The braced options leave the proxy keys at their defaults, so the settings file is written
    // with the proxy switched off.
    auto requests = PrepareProgramFolder(parser.positionalArguments().at(0).toStdString(),
                                         {parser.value("company").toStdString(), invoiceCount});
    for (const PreparedRequest& request : requests) {
      std::cout << request.operation << ' ' << request.version << ' ' << request.path << '\n';
    }
  } catch (const std::exception& failure) {
    std::cerr << "TobrinErp prepare: " << failure.what() << '\n';
    return 1;
  }
  return 0;
}
