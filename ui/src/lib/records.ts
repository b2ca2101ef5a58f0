// The back end's JSON records as the page receives and sends them.

export interface CameraPosEntry {
  index: number;
  filename: string;
  latitude: number;
  longitude: number;
  height: number;
  std_n: number;
  std_e: number;
  std_d: number;
  fix_quality: string;
  yaw: number | null;
  pitch: number | null;
  roll: number | null;
}

export interface StatsEntry {
  total_epochs: number;
  fix_count: number;
  float_count: number;
  single_count: number;
  fix_rate: number;
  rms_horizontal: number;
  rms_vertical: number;
  camera_count: number;
}

export interface BaseReport {
  latitude: number | null;
  longitude: number | null;
  height: number | null;
  position_source: string;
  antenna_height: number;
  antenna_source: string;
  header_latitude: number | null;
  header_longitude: number | null;
  header_height: number | null;
}

export interface PpkResult {
  camera_positions: CameraPosEntry[];
  statistics: StatsEntry;
  base: BaseReport;
}

export interface MrkEntry {
  index: number;
  filename: string;
  latitude: number;
  longitude: number;
  height: number;
  std_n: number;
  std_e: number;
  std_d: number;
  satellites: number | null;
}

export interface MrkResult {
  count: number;
  marks: MrkEntry[];
  model: string;
  camera: string | null;
  firmware: string | null;
}

export interface PpkRequest {
  rover_obs: string | null;
  base_obs: string | null;
  nav_files: string[];
  mrk_file: string | null;
  elevation_mask: number;
  frequency_mode: string;
  filter_type: string;
  satellite_systems: string[];
  glonass_ar: string;
  base_station: BaseStation | null;
}

export interface FileValidation {
  valid: boolean;
  file_type: string;
  info: string;
  warnings: string[];
}

export interface ExportRequest {
  path: string;
  positions: CameraPosEntry[];
}

export interface PpkProgress {
  stage: string;
  percent: number;
  message: string;
}

export type BaseCoordinates =
  | { format: 'geodetic'; lat: number; lon: number; height: number }
  | { format: 'ecef'; x: number; y: number; z: number };

export interface BaseStation {
  coordinates: BaseCoordinates;
  antenna_height: number;
}

export interface EulaState {
  accepted: boolean;
  text: string;
}

export interface LegalNotices {
  version: string;
  third_party: string;
  rtklib_license: string;
  eula: string;
}
