# Time limits of the test cases that take longer than a few seconds. Every case of a test binary
# gets 30 s (suite_test); the ones below get a few times what they take on a loaded machine
# (about five to six times), so that a case that hangs on a two-core machine is stopped and
# failed well before the whole run would be. A case that grows past its limit is moved here.
# Read by ctest after the cases are listed.

set_tests_properties(
  Broadcast.PlusReachEveryScaleAfterTheClearsOfTheirType
  LabelTransfer.EveryPictureBlockLandsInTheLabelsOwnAreaAndComesBack
  ProgramUpdate.ShortFilesSendNoBlockAndLargeOnesGoWhole
  PROPERTIES TIMEOUT 360)

set_tests_properties(
  Broadcast.ThreeScalesOneSilentGetThreePassesThenTheQuestion
  FontDownloads.ScalesOfEveryModelHoldTheBuiltLibraries
  PROPERTIES TIMEOUT 180)

set_tests_properties(
  BroadcastCommand.MenuItemBroadcastsTheChosenItemsToTheSerialScales
  LabelTransfer.DownloadAndUploadOnEveryFamilyOverUdp
  SalesUploadKill.EverySaleOnceAfterKillsAndSilentScales
  PROPERTIES TIMEOUT 90)

set_tests_properties(
  Broadcast.ClearAccountAloneAndACountThatDiffersIsSentAgain
  Broadcast.FontLibrariesGoToTheirBaseBlocks
  Broadcast.LabelReachesTheScalesInTheirOwnForm
  DataModule.DayQueriesAndPurgeUseIndexes
  DownloadData.LfzkStopsAtTheEndOfItsArea
  DownloadRuns.EveryRowEndsTruthfully
  GridExport.WorkbookNumbersKeepTheirDecimalsUnderACommaLocale
  ItemdeskRuns.AnswersThatComeLateOrTwiceNeverShiftOrLoseARow
  ItemdeskRuns.LostDatagramsAndRandomRepliesEndTruthfully
  ItemdeskRuns.SideTableRecords
  ItemdeskRuns.TheDefaultMemoryMapKeepsMessagesOffThePlus
  ItemdeskTransferWindow.MenuCommandsDownloadAndUploadTheSheet
  LabelDownload.APictureLongerThanTheLabelsAreaIsRefusedNamingTheLabelItWouldOverwrite
  LabelTransfer.AnswersThatComeLateOrTwiceNeverShiftABlock
  LabelTransfer.LabelsGoWhereTheScalePrintsThemFrom
  MemoryRange.UploadClearAndProgramAgainstTheScale
  OnlineTest.SerialAndNetworkScalesTogether
  OpenScale.OpensIdentifiesAndLetsGoOnTheSerialBusAndOverUdp
  SalesUpload.AnswersThatComeLateOrTwiceNeverStoreASaleTwiceOrFreeUnreadSales
  ScaleClears.PluAndMessageAreasWithALongerWait
  ScaleTests.PortDetectionStopsAtTheScalesPort
  StartupSettings.ASettingsFileThatIsAPipeIsToldAndTheProgramStartsAndEnds
  StartupSettings.DamagedSettingsFilesAreToldAndTheOtherLinesKept
  Transport.RecordsBackToBackTakeOnlyTheirOwnAnswers
  TransportSerial.ConnectTriesEachRateTwiceAndMovesToTheAnnouncedRate
  WorkbookExport.AFullSheetReadsInOpenpyxlAndBackCellForCell
  PROPERTIES TIMEOUT 60)
