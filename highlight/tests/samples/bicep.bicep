@description('The location')
param location string = resourceGroup().location
var storageName = 'st${uniqueString(resourceGroup().id)}'
resource stg 'Microsoft.Storage/storageAccounts@2021-02-01' = {
  name: storageName
  location: location
  'quoted-prop': true
  properties: {
    supportsHttpsTrafficOnly: true
    count: 3
  }
}
output id string = stg.id
