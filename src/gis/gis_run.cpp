#include "gis/gis_run.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <cpl_error.h>
#include <cpl_string.h>
#include <gdal_priv.h>
#include <ogrsf_frmts.h>

#include "gis/in_order.h"
#include "gis/thin_geometry.h"
#include "host/process.h"
#include "host/staged_output.h"
#include "host/stop_requests.h"

namespace kavrin::gis {

namespace {

// A batch is read until it holds this many features or vertices, so that a
// slot's memory stays small however the features run, and the threads
// still take work in pieces large enough not to wait on each other.
constexpr std::size_t kBatchFeatures = 256;
constexpr std::uint64_t kBatchVertices = 1 << 16;
// Slots per worker: enough that no worker waits for the reader or the
// writer while another batch is slow.
constexpr std::size_t kSlotsPerWorker = 4;
// Features written between two commits of a transaction, as ogr2ogr does.
constexpr std::uint64_t kFeaturesPerTransaction = 100000;

// The parts of the formats written as several files: an old output's part
// of each extension goes along with the new output.
std::vector<std::string> PartExtensions(const std::string& driver) {
  if (driver == "ESRI Shapefile") {
    return {".shp", ".shx", ".dbf", ".prj", ".cpg", ".qix", ".sbn", ".sbx", ".qpj", ".shp.xml"};
  }
  if (driver == "MapInfo File") return {".tab", ".dat", ".id", ".map", ".ind"};
  return {};
}

// GDAL's failures of this thread since the last ResetErrors, the latest
// first and the earlier ones, which say more of the detail, after it in
// brackets: "Unable to read geometry (Length of input WKB is too small)".
thread_local std::vector<std::string> failures;

void ResetErrors() {
  CPLErrorReset();
  failures.clear();
}

std::string LastError() {
  std::string text;
  for (auto f = failures.rbegin(); f != failures.rend(); ++f) {
    text += f == failures.rbegin() ? *f : (f == failures.rbegin() + 1 ? " (" : "; ") + *f;
  }
  if (failures.size() > 1) text += ")";
  if (text.empty()) text = CPLGetLastErrorMsg();
  std::replace(text.begin(), text.end(), '\n', ' ');
  return text.empty() ? "no reason given" : text;
}

bool Failed() { return CPLGetLastErrorType() == CE_Failure || CPLGetLastErrorType() == CE_Fatal; }

// GDAL's warnings shown as the run's; its failures kept for the step that
// failed, which reports them as one line.
Report* warnings = nullptr;
void OnGdalError(CPLErr level, CPLErrorNum, const char* message) {
  if (level == CE_Warning && warnings != nullptr) warnings->Warning(message);
  if (level == CE_Failure || level == CE_Fatal) failures.push_back(message);
}

bool HasOption(GDALDriver& driver, const char* list, const char* name) {
  const char* options = driver.GetMetadataItem(list);
  return options != nullptr && std::string(options).find(std::string("name='") + name + "'") != std::string::npos;
}

bool Given(const std::vector<std::string>& options, const std::string& name) {
  return std::any_of(options.begin(), options.end(), [&](const std::string& o) {
    return o.size() > name.size() && o[name.size()] == '=' && EQUALN(o.c_str(), name.c_str(), name.size());
  });
}

CPLStringList OptionList(const std::vector<std::string>& options) {
  CPLStringList list;
  for (const std::string& o : options) list.AddString(o.c_str());
  return list;
}

// What a geometry weighs in a batch: its lines' and rings' vertices, 1 for
// anything else.
std::uint64_t CountVertices(const OGRGeometry* g) {
  if (g == nullptr) return 0;
  switch (wkbFlatten(g->getGeometryType())) {
    case wkbLineString:
      return static_cast<std::uint64_t>(g->toLineString()->getNumPoints());
    case wkbPolygon: {
      std::uint64_t n = 0;
      for (const OGRLinearRing* ring : *g->toPolygon()) n += static_cast<std::uint64_t>(ring->getNumPoints());
      return n;
    }
    case wkbMultiLineString:
    case wkbMultiPolygon:
    case wkbGeometryCollection: {
      std::uint64_t n = 0;
      for (const OGRGeometry* part : *g->toGeometryCollection()) n += CountVertices(part);
      return n;
    }
    default:
      return 1;
  }
}

struct Batch {
  std::vector<OGRFeatureUniquePtr> read;
  std::vector<OGRFeatureUniquePtr> written;
  std::vector<GIntBig> readIds;  // the input's id of each written feature
  VertexCounts counts;
};

// The names a message gives: "roads.gpkg, layer roads, feature 17".
std::string FeatureName(const std::string& file, OGRLayer& layer, GIntBig fid) {
  return file + ", layer " + layer.GetName() + ", feature " + std::to_string(fid);
}

class GisRun {
 public:
  GisRun(const Options& o, Report& report) : o_(o), report_(report) {}
  Summary Go();

 private:
  void OpenInput();
  std::vector<OGRLayer*> ChosenLayers();
  GDALDriver& OutputDriver();
  void CopyDatasetParts(GDALDataset& out);
  void CopyLayer(OGRLayer& src, GDALDataset* out);
  OGRLayer& CreateLayerLike(OGRLayer& src, GDALDataset& out, GDALDriver& driver, std::vector<int>& fieldMap,
                            std::vector<int>& geometryMap);

  const Options& o_;
  Report& report_;
  GDALDatasetUniquePtr in_;
  GDALDriver* driver_ = nullptr;
  Summary summary_;
  std::uint64_t done_ = 0;  // features written, of all layers
};

void GisRun::OpenInput() {
  ResetErrors();
  // From GPX to GPX a point's elevation is read as Z, so that the kept points
  // of a route or a track keep theirs. Not for other formats: the layers
  // are then Z whether or not the file has elevations, and a format strict
  // about geometry types (FlatGeobuf) refuses a line without. The
  // environment may still set it, as for every GDAL program.
  const GDALDriverH identified = GDALIdentifyDriverEx(o_.input.c_str(), GDAL_OF_VECTOR, nullptr, nullptr);
  const bool gpx = identified != nullptr && std::string(GDALGetDriverShortName(identified)) == "GPX";
  if (gpx && (o_.driver.empty() || o_.driver == "GPX") && CPLGetConfigOption("GPX_ELE_AS_25D", nullptr) == nullptr) {
    CPLSetConfigOption("GPX_ELE_AS_25D", "YES");
  }
  CPLStringList openOptions;
  // Where a driver keeps what it cannot map to fields (a GeoJSON feature's
  // "id" and its foreign members), it goes along with each feature.
  openOptions.AddString("@NATIVE_DATA=YES");
  in_.reset(GDALDataset::Open(o_.input.c_str(), GDAL_OF_VECTOR | GDAL_OF_READONLY | GDAL_OF_VERBOSE_ERROR, nullptr,
                              openOptions.List()));
  if (!in_) throw RunError(o_.input + ": cannot open it as a GIS file: " + LastError());
}

std::vector<OGRLayer*> GisRun::ChosenLayers() {
  std::vector<OGRLayer*> layers;
  if (!o_.layers.empty()) {
    for (const std::string& name : o_.layers) {
      OGRLayer* layer = in_->GetLayerByName(name.c_str());
      if (layer == nullptr) throw RunError(o_.input + ": no layer " + name);
      layers.push_back(layer);
    }
    return layers;
  }
  const bool gpxToGpx = std::string(in_->GetDriverName()) == "GPX" && driver_ != nullptr &&
                        std::string(driver_->GetDescription()) == "GPX";
  for (int i = 0; i < in_->GetLayerCount(); ++i) {
    OGRLayer* layer = in_->GetLayer(i);
    // GDAL reads a GPX file's route and track points twice: in its routes and
    // tracks, and each as a point of route_points and track_points; written
    // back into GPX, those would make a second, unthinned copy of every
    // route and track.
    const std::string name = layer->GetName();
    if (gpxToGpx && (name == "route_points" || name == "track_points")) continue;
    layers.push_back(layer);
  }
  return layers;
}

GDALDriver& GisRun::OutputDriver() {
  GDALDriver* driver = o_.driver.empty() ? in_->GetDriver() : GetGDALDriverManager()->GetDriverByName(o_.driver.c_str());
  const std::string name = o_.driver.empty() ? in_->GetDriverName() : o_.driver;
  if (driver == nullptr) throw RunError("-f " + name + ": no such GDAL driver");
  const bool vector = driver->GetMetadataItem(GDAL_DCAP_VECTOR) != nullptr;
  const bool creates = driver->GetMetadataItem(GDAL_DCAP_CREATE) != nullptr;
  if (!vector || !creates) {
    throw RunError((o_.output.empty() ? o_.input : o_.output) + ": the GDAL driver " + name +
                   (vector ? " cannot write files" : " does not write vector data") +
                   (o_.driver.empty() ? " (choose one with -f)" : ""));
  }
  return *driver;
}

void GisRun::CopyDatasetParts(GDALDataset& out) {
  for (const std::string& name : in_->GetFieldDomainNames()) {
    const OGRFieldDomain* domain = in_->GetFieldDomain(name);
    std::string reason;
    if (domain != nullptr && out.TestCapability(ODsCAddFieldDomain) &&
        !out.AddFieldDomain(std::unique_ptr<OGRFieldDomain>(domain->Clone()), reason)) {
      report_.Warning(o_.output + ": the field domain " + name + " is left out: " + reason);
    }
  }
  if (in_->GetStyleTable() != nullptr) out.SetStyleTable(in_->GetStyleTable());
  if (char** metadata = in_->GetMetadata(); metadata != nullptr) out.SetMetadata(metadata);
}

OGRLayer& GisRun::CreateLayerLike(OGRLayer& src, GDALDataset& out, GDALDriver& driver, std::vector<int>& fieldMap,
                                std::vector<int>& geometryMap) {
  OGRFeatureDefn& defn = *src.GetLayerDefn();
  std::vector<std::string> options = o_.layerOptions;
  // The names of the FID and geometry columns, where both formats have them.
  if (const char* fid = src.GetFIDColumn(); fid != nullptr && *fid != '\0' &&
      HasOption(driver, GDAL_DS_LAYER_CREATIONOPTIONLIST, "FID") && !Given(options, "FID")) {
    options.push_back(std::string("FID=") + fid);
  }
  const int geometries = defn.GetGeomFieldCount();
  if (geometries > 0) {
    const char* column = defn.GetGeomFieldDefn(0)->GetNameRef();
    if (*column != '\0' && HasOption(driver, GDAL_DS_LAYER_CREATIONOPTIONLIST, "GEOMETRY_NAME") &&
        !Given(options, "GEOMETRY_NAME")) {
      options.push_back(std::string("GEOMETRY_NAME=") + column);
    }
  }
  if (const char* native = src.GetMetadataItem("NATIVE_DATA", "NATIVE_DATA");
      native != nullptr && HasOption(driver, GDAL_DS_LAYER_CREATIONOPTIONLIST, "NATIVE_DATA") &&
      !Given(options, "NATIVE_DATA")) {
    options.push_back(std::string("NATIVE_DATA=") + native);
    if (const char* type = src.GetMetadataItem("NATIVE_MEDIA_TYPE", "NATIVE_DATA")) {
      options.push_back(std::string("NATIVE_MEDIA_TYPE=") + type);
    }
  }
  const OGRSpatialReference* srs = geometries > 0 ? defn.GetGeomFieldDefn(0)->GetSpatialRef() : nullptr;
  const OGRwkbGeometryType type = geometries > 0 ? defn.GetGeomFieldDefn(0)->GetType() : wkbNone;
  ResetErrors();
  OGRLayer* dst = out.CreateLayer(src.GetName(), const_cast<OGRSpatialReference*>(srs), type, OptionList(options).List());
  const std::string where = o_.output + ", layer " + src.GetName();
  if (dst == nullptr) throw RunError(where + ": cannot create the layer: " + LastError());

  geometryMap.assign(static_cast<std::size_t>(geometries), -1);
  if (geometries > 0) geometryMap[0] = 0;
  for (int i = 1; i < geometries; ++i) {
    if (!out.TestCapability(ODsCCreateGeomFieldAfterCreateLayer)) {
      report_.Warning(where + ": the format holds one geometry a feature; " + defn.GetGeomFieldDefn(i)->GetNameRef() +
                      " is left out");
      continue;
    }
    const int before = dst->GetLayerDefn()->GetGeomFieldCount();
    if (dst->CreateGeomField(defn.GetGeomFieldDefn(i)) != OGRERR_NONE) {
      throw RunError(where + ": cannot create the geometry field " + defn.GetGeomFieldDefn(i)->GetNameRef() + ": " +
                     LastError());
    }
    geometryMap[static_cast<std::size_t>(i)] = before;
  }
  fieldMap.assign(static_cast<std::size_t>(defn.GetFieldCount()), -1);
  for (int i = 0; i < defn.GetFieldCount(); ++i) {
    const int before = dst->GetLayerDefn()->GetFieldCount();
    if (dst->CreateField(defn.GetFieldDefn(i), TRUE) != OGRERR_NONE) {
      throw RunError(where + ": cannot create the field " + defn.GetFieldDefn(i)->GetNameRef() + ": " + LastError());
    }
    // The driver may change the name (a Shapefile's ten characters), so the
    // field is the one that was added; a format with fields of its own (GPX's
    // name, ele, time) takes one of those instead.
    if (dst->GetLayerDefn()->GetFieldCount() > before) {
      fieldMap[static_cast<std::size_t>(i)] = before;
    } else {
      fieldMap[static_cast<std::size_t>(i)] = dst->GetLayerDefn()->GetFieldIndex(defn.GetFieldDefn(i)->GetNameRef());
    }
  }
  if (char** metadata = src.GetMetadata(); metadata != nullptr) dst->SetMetadata(metadata);
  if (src.GetStyleTable() != nullptr) dst->SetStyleTable(src.GetStyleTable());
  return *dst;
}

void GisRun::CopyLayer(OGRLayer& src, GDALDataset* out) {
  std::vector<int> fieldMap, geometryMap;
  OGRLayer* dst = out != nullptr ? &CreateLayerLike(src, *out, *driver_, fieldMap, geometryMap) : nullptr;
  // Feature ids go along where both layers keep them in a column of their
  // own; elsewhere they are the features' places, which the order keeps.
  const bool keepIds = dst != nullptr && *src.GetFIDColumn() != '\0' && *dst->GetFIDColumn() != '\0';
  const bool transactions = out != nullptr && out->TestCapability(ODsCTransactions);
  const int geometries = src.GetLayerDefn()->GetGeomFieldCount();
  src.ResetReading();
  GIntBig lastRead = -1;  // for a message about a feature that did not come
  std::uint64_t inTransaction = 0;

  InOrderSteps<Batch> steps;
  steps.read = [&](Batch& batch) {
    if (StopRequested()) throw Stopped();
    std::uint64_t vertices = 0;
    while (batch.read.size() < kBatchFeatures && vertices < kBatchVertices) {
      ResetErrors();
      OGRFeatureUniquePtr feature(src.GetNextFeature());
      if (Failed()) {
        const std::string after = lastRead < 0 ? "the first feature" : "the feature after " + std::to_string(lastRead);
        if (feature) {
          throw RunError(FeatureName(o_.input, src, feature->GetFID()) + ": " + LastError());
        }
        throw RunError(o_.input + ", layer " + src.GetName() + ", " + after + ": " + LastError());
      }
      if (!feature) break;
      lastRead = feature->GetFID();
      for (int i = 0; i < geometries; ++i) vertices += CountVertices(feature->GetGeomFieldRef(i));
      batch.read.push_back(std::move(feature));
    }
    return !batch.read.empty();
  };
  steps.work = [&](Batch& batch) {
    ThinScratch scratch;
    for (OGRFeatureUniquePtr& feature : batch.read) {
      try {
        for (int i = 0; i < geometries; ++i) {
          if (OGRGeometry* g = feature->GetGeomFieldRef(i)) ThinGeometry(*g, o_.width, scratch, batch.counts);
        }
      } catch (const BrokenGeometry& e) {
        throw RunError(FeatureName(o_.input, src, feature->GetFID()) + ": " + e.what());
      }
      if (dst == nullptr) continue;
      OGRFeatureUniquePtr copy(OGRFeature::CreateFeature(dst->GetLayerDefn()));
      // The geometries move over instead of being copied by SetFrom.
      std::vector<OGRGeometry*> thinned(static_cast<std::size_t>(geometries));
      for (int i = 0; i < geometries; ++i) thinned[static_cast<std::size_t>(i)] = feature->StealGeometry(i);
      copy->SetFrom(feature.get(), fieldMap.data(), TRUE);
      for (int i = 0; i < geometries; ++i) {
        std::unique_ptr<OGRGeometry> g(thinned[static_cast<std::size_t>(i)]);
        if (geometryMap[static_cast<std::size_t>(i)] >= 0 && g) {
          copy->SetGeomFieldDirectly(geometryMap[static_cast<std::size_t>(i)], g.release());
        }
      }
      if (keepIds) copy->SetFID(feature->GetFID());
      batch.readIds.push_back(feature->GetFID());
      if (const char* native = feature->GetNativeData()) {
        copy->SetNativeData(native);
        copy->SetNativeMediaType(feature->GetNativeMediaType());
      }
      batch.written.push_back(std::move(copy));
    }
    if (dst != nullptr) batch.read.clear();
  };
  steps.write = [&](Batch& batch) {
    if (StopRequested()) throw Stopped();
    for (std::size_t i = 0; i < batch.written.size(); ++i) {
      if (transactions && inTransaction == 0 && out->StartTransaction() != OGRERR_NONE) {
        throw RunError(o_.output + ": cannot start a transaction: " + LastError());
      }
      ResetErrors();
      if (dst->CreateFeature(batch.written[i].get()) != OGRERR_NONE) {
        throw RunError(o_.output + ", layer " + dst->GetName() + ", feature " + std::to_string(batch.readIds[i]) +
                       " of " + o_.input + ": cannot write it: " + LastError());
      }
      if (transactions && ++inTransaction == kFeaturesPerTransaction) {
        if (out->CommitTransaction() != OGRERR_NONE) throw RunError(o_.output + ": cannot commit: " + LastError());
        inTransaction = 0;
      }
    }
    const std::size_t features = dst != nullptr ? batch.written.size() : batch.read.size();
    summary_.features += features;
    summary_.verticesRead += batch.counts.read;
    summary_.verticesKept += batch.counts.kept;
    done_ += features;
    report_.Progress(done_);
  };

  const unsigned workers = o_.threads > 0 ? o_.threads : UsableCores();
  RunInOrder(workers, workers * kSlotsPerWorker, steps);
  if (transactions && inTransaction > 0 && out->CommitTransaction() != OGRERR_NONE) {
    throw RunError(o_.output + ": cannot commit: " + LastError());
  }
  ++summary_.layers;
}

Summary GisRun::Go() {
  const auto started = std::chrono::steady_clock::now();
  OpenInput();
  // A dry run writes nothing, so the input's format need not be writable.
  if (!o_.dryRun || !o_.driver.empty()) driver_ = &OutputDriver();
  const std::vector<OGRLayer*> layers = ChosenLayers();

  // The total, where each layer can count its features without reading them.
  std::optional<std::uint64_t> total = 0;
  for (OGRLayer* layer : layers) {
    const GIntBig n = layer->GetFeatureCount(FALSE);
    if (n < 0) {
      total.reset();
      break;
    }
    *total += static_cast<std::uint64_t>(n);
  }
  report_.SetTotal(total);

  std::optional<StagedOutput> staged;
  GDALDatasetUniquePtr out;
  if (!o_.dryRun) {
    try {
      staged.emplace(o_.output, PartExtensions(driver_->GetDescription()));
    } catch (const StagingError& e) {
      throw RunError(o_.output + ": " + e.what());
    }
    ResetErrors();
    CPLStringList options = OptionList(o_.datasetOptions);
    out.reset(driver_->Create(staged->WritePath().c_str(), 0, 0, 0, GDT_Unknown, options.List()));
    if (!out) throw RunError(o_.output + ": the GDAL driver " + driver_->GetDescription() + " cannot create it: " + LastError());
    CopyDatasetParts(*out);
  }
  for (OGRLayer* layer : layers) CopyLayer(*layer, out.get());
  if (out) {
    ResetErrors();
    out->FlushCache();
    out.reset();
    if (Failed()) throw RunError(o_.output + ": cannot complete it: " + LastError());
  }
  in_.reset();
  if (staged) {
    if (StopRequested()) throw Stopped();
    try {
      staged->Commit();
    } catch (const StagingError& e) {
      throw RunError(o_.output + ": " + e.what());
    }
  }
  summary_.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  summary_.dryRun = o_.dryRun;
  return summary_;
}

}  // namespace

Summary Run(const Options& options, Report& report) {
  // GDAL's messages go through the run's report while it lasts.
  struct Handler {
    explicit Handler(Report& report) {
      warnings = &report;
      before = CPLSetErrorHandler(OnGdalError);
    }
    ~Handler() {
      CPLSetErrorHandler(before);
      warnings = nullptr;
    }
    CPLErrorHandler before;
  } handler(report);
  return GisRun(options, report).Go();
}

}  // namespace kavrin::gis
