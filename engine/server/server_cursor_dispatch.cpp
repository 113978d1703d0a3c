// Which handler serves which cursor request. Each runs the local cursor
// operation of the session's cursor; its failure becomes the error reply
// and the cursor stays usable.
#include "engine/core/util/scope_exit.h"
#include "engine/cursor/data_cursor.h"
#include "engine/server/server_session.h"
#include "engine/server/server_thread.h"

namespace quarix::server {

// Maps each cursor request code to the method that serves it and runs that method inside Handle,
// which turns a failure into the error reply. Related codes share a method, which receives either
// the code itself or a flag made from it. A result of true means the code was recognised, even
// when the operation failed. Codes that are not listed go on to the statement requests. Whatever
// path is taken, the list of busy cursors is cut back to its length on entry.
bool TServerThread::DispatchCursorRequest(TRequestCode code) {
  // The cursors a request names are busy only while it runs.
  const std::size_t mark = busyCursors_.size();
  // Runs on every way out, exceptions included. Requests can nest during a callback wait, so the
  // list is cut to the mark and not cleared: if an outer request holds one cursor and this one
  // adds two, the length goes from 3 back to 1 and the outer cursor stays protected.
  TScopeExit release([this, mark] { busyCursors_.resize(mark); });
  switch (code) {
    case REQUEST_CREATECURSOR:
      Handle([&] { CreateCursor(); });
      return true;
    case REQUEST_OPENCURSOR:
      Handle([&] { OpenCursor(); });
      return true;
    case REQUEST_CLOSECURSOR:
    case REQUEST_FREECURSOR:
      // One method closes and frees; the flag is true only for the free request.
      Handle([&] { CloseCursor(code == REQUEST_FREECURSOR); });
      return true;
    case REQUEST_SETINDEXNAME:
    case REQUEST_SETTOBEGIN:
    case REQUEST_SETTOEND:
    case REQUEST_SETTORECNO:
    case REQUEST_REFRESH:
    case REQUEST_RESETRANGE:
      // The code is passed on because these six requests share one method, which has to tell them
      // apart itself.
      Handle([&] { CursorNavigation(code); });
      return true;
    case REQUEST_SETTOCURSOR:
      Handle([&] { SetToCursor(); });
      return true;
    case REQUEST_SETTOBOOKMARK:
      Handle([&] { SetToBookmark(); });
      return true;
    case REQUEST_FIND:
      Handle([&] { FindKey(); });
      return true;
    case REQUEST_LOCATE:
      Handle([&] { Locate(); });
      return true;
    case REQUEST_SETRANGE:
      Handle([&] { SetRange(); });
      return true;
    case REQUEST_GETCURRECORD:
    case REQUEST_CLONECURRECORD:
      // The flag is true for the clone request and false for a plain read of the current record.
      Handle([&] { GetCurrentRecord(code == REQUEST_CLONECURRECORD); });
      return true;
    case REQUEST_GETNEXTRECORD:
    case REQUEST_GETPRIORRECORD:
      // The flag gives the direction: true reads forward, false backward.
      Handle([&] { GetRecords(code == REQUEST_GETNEXTRECORD); });
      return true;
    case REQUEST_READFIRSTRECORDBLOCK:
    case REQUEST_READNEXTRECORDBLOCK:
    case REQUEST_READPRIORRECORDBLOCK:
    case REQUEST_READLASTRECORDBLOCK:
    case REQUEST_READABSOLUTERECORDBLOCK:
    case REQUEST_READBOOKMARKRECORDBLOCK:
      Handle([&] { ReadRecordBlock(code); });
      return true;
    case REQUEST_REFRESHRECORDBLOCK:
      Handle([&] { RefreshRecordBlock(); });
      return true;
    case REQUEST_ADDRECORDBLOCK:
    case REQUEST_UPDATERECORDBLOCK:
      Handle([&] { ChangeRecordBlock(code); });
      return true;
    case REQUEST_DELETERECORDBLOCK:
      Handle([&] { DeleteRecordBlock(); });
      return true;
    case REQUEST_APPENDRECORD:
    case REQUEST_MODIFYRECORD:
    case REQUEST_DELETERECORD:
      // Append, modify and delete share one method and are told apart by the code, while
      // cancelling has a method of its own.
      Handle([&] { WriteRecord(code); });
      return true;
    case REQUEST_CANCELRECORD:
      Handle([&] { CancelRecord(); });
      return true;
    case REQUEST_FLUSHBUFFERS:
    case REQUEST_FLUSHOSBUFFERS:
    case REQUEST_LOCKTABLE:
    case REQUEST_UNLOCKTABLE:
    case REQUEST_UNLOCKRECORD:
    case REQUEST_LOCKSEMAPHORE:
    case REQUEST_UNLOCKSEMAPHORE:
    case REQUEST_TABLESIZE:
    case REQUEST_TEXTINDEXPARAMS:
      // Besides locks, this method takes the flushes, the table size and the text index
      // parameters, so a change to it touches more than locking.
      Handle([&] { TableLocks(code); });
      return true;
    case REQUEST_GETDATAHEADER:
      Handle([&] { GetDataHeader(); });
      return true;
    case REQUEST_CREATETABLE:
    case REQUEST_ALTERTABLE:
      // True creates and false alters; the two requests differ in their fields, so the flag also
      // decides how the request is read.
      Handle([&] { CreateOrAlterTable(code == REQUEST_CREATETABLE); });
      return true;
    case REQUEST_REPAIRTABLE:
    case REQUEST_UPGRADETABLE:
      // True repairs and false upgrades; only the repair sends a result flag in its reply.
      Handle([&] { RepairOrUpgradeTable(code == REQUEST_REPAIRTABLE); });
      return true;
    case REQUEST_EMPTYTABLE:
    case REQUEST_DELETETABLE:
    case REQUEST_RENAMETABLE:
    case REQUEST_OPTIMIZETABLE:
    case REQUEST_COPYTABLE:
    case REQUEST_ADDPRIMARYINDEX:
    case REQUEST_ADDSECONDARYINDEX:
    case REQUEST_DELETEINDEX:
    case REQUEST_DELETEALLINDEXES:
      Handle([&] { TableMaintenance(code); });
      return true;
    case REQUEST_IMPORTTABLE:
    case REQUEST_EXPORTTABLE:
      Handle([&] { DelimitedText(code); });
      return true;
    case REQUEST_LOADFROMSTREAM:
    case REQUEST_SAVETOSTREAM:
      Handle([&] { TableStream(code); });
      return true;
    case REQUEST_OPENBLOB:
    case REQUEST_FREEBLOB:
    case REQUEST_FREEALLBLOBS:
    case REQUEST_GETBLOB:
    case REQUEST_PUTBLOB:
    case REQUEST_TRUNCATEBLOB:
    case REQUEST_GETBLOBSIZE:
      Handle([&] { BlobRequest(code); });
      return true;
    case REQUEST_ADDEXPRFILTER:
      Handle([&] { AddExpressionFilter(); });
      return true;
    case REQUEST_ADDCALLBACKFILTER:
      Handle([&] { AddCallbackFilter(); });
      return true;
    case REQUEST_DROPFILTER:
    case REQUEST_ACTIVATEFILTER:
    case REQUEST_DEACTIVATEFILTER:
      Handle([&] { FilterChange(code); });
      return true;
    default:
      // The answer of the statement dispatcher becomes the answer here. The release above runs
      // after it returns, so cursors added to the list by a statement request are dropped from it
      // as well.
      return DispatchStatementRequest(code);
  }
}

}  // namespace quarix::server
